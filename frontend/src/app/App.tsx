import { useState } from "react";
import { backend } from "../account/backend";
import { ProfilePanel } from "../account/ProfilePanel";
import { restoreStoredSession } from "../account/storedSession";
import { COMPANION_CHAT_URL } from "../config";
import { GameTab } from "../game/GameTab";
import { useGameState } from "../game/useGameState";
import { CompanionPanel } from "./CompanionPanel";
import { NavBar } from "./NavBar";
import { deriveServerOnline, directoryBaseUrl } from "./serverStatus";
import type { TabId } from "./tabs";
import { TitleBar } from "./TitleBar";
import { useHealthPolling } from "./useHealthPolling";
import { useManifestPolling } from "./useManifestPolling";
import { NewsPanel, newsFeedUrlFor, useNewsPreload } from "../news";
import { MigrationWizard, useMigrationGate } from "../wizard";
import { SettingsPanel } from "../settings";
import {
  LatestVersionCorner,
  ReadyToInstallDialog,
  UpdateBanner,
  UpdateModal,
  UpdateProgressOverlay,
  useLatestLauncherVersion,
} from "../update";

export function App() {
  const [activeTab, setActiveTab] = useState<TabId>("GAME");
  const [accessToken, setAccessToken] = useState<string | null>(null);
  const [email, setEmail] = useState("");
  const { manifest, manifestError } = useManifestPolling();
  const health = useHealthPolling();
  const game = useGameState(manifest);

  const maintenance = manifest?.maintenance?.active === true;
  const serverOnline = deriveServerOnline({
    maintenance,
    directoryBase: directoryBaseUrl(),
    health,
    manifestLoaded: manifest !== null,
    manifestFailed: manifestError !== null,
  });

  const restoreSession = async () => {
    const session = await restoreStoredSession();
    if (!session) return null;
    setAccessToken(session.access_token);
    setEmail(session.user?.email ?? "");
    return session.access_token;
  };

  const chooseInstallFolder = () => {
    game.chooseInstallFolder().catch((err: unknown) => console.error("[GameTab]", err));
  };

  const gameActive = activeTab === "GAME";
  const { wizardShown, finishWizard } = useMigrationGate();
  useNewsPreload(manifest);
  const latestLauncherVersion = useLatestLauncherVersion();
  // The wizard covers the whole screen; the state and polling above keep running under it.
  if (wizardShown) return <MigrationWizard onDone={finishWizard} />;
  return (
    <div className="flex h-full flex-col bg-kestran-bg">
      <TitleBar />
      <UpdateBanner />
      <NavBar activeTab={activeTab} onTabChange={setActiveTab} serverOnline={serverOnline} />
      <UpdateModal />
      <ReadyToInstallDialog />
      <UpdateProgressOverlay />
      <div className="min-h-0 flex-1 overflow-hidden">
        <section
          id={gameActive ? "kestran-game-tab-pane" : undefined}
          className={`relative flex h-full flex-col items-center justify-center gap-6 p-8 ${
            gameActive ? "overflow-hidden" : ""
          }`}
        >
          {/* Always mounted, so the list keeps its state while another tab shows. */}
          <NewsPanel feedUrl={newsFeedUrlFor(manifest)} hidden={activeTab !== "HOME"} />
          {gameActive && (
            <GameTab
              installFolder={game.installFolder}
              manifest={manifest}
              manifestError={manifestError}
              buttonState={game.buttonState}
              downloading={game.progress.downloading}
              downloadPct={game.progress.downloadPct}
              speed={game.progress.speed}
              paused={game.paused}
              installError={game.installError}
              onGameButtonClick={() =>
                game.onGameButtonClick({
                  accessToken,
                  restoreSession,
                  createLaunchExchange: backend.createLaunchExchange,
                  showProfile: () => setActiveTab("PROFILE"),
                })
              }
              onPause={game.pause}
              onResume={game.resume}
              onPickFolder={chooseInstallFolder}
            />
          )}
          {activeTab === "NOVIRA" && <CompanionPanel chatUrl={COMPANION_CHAT_URL} />}
          {activeTab === "PROFILE" && (
            <ProfilePanel
              accessToken={accessToken}
              email={email}
              onAccessToken={setAccessToken}
              onEmail={setEmail}
            />
          )}

          {activeTab === "SETTINGS" && (
            <SettingsPanel
              installPath={game.installFolder}
              local={game.local}
              manifest={manifest}
              downloading={game.progress.downloading}
              onPickFolder={chooseInstallFolder}
            />
          )}
          {gameActive && <LatestVersionCorner version={latestLauncherVersion} />}
        </section>
      </div>
    </div>
  );
}

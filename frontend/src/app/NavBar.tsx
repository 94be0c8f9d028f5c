import { LanguageSwitch } from "../i18n/LanguageSwitch";
import { useLocale } from "../i18n/localeContext";
import { TAB_IDS, TAB_LABEL_KEYS, type TabId } from "./tabs";

function StatusDot({ online }: { online: boolean | null }) {
  const state = online === null ? "unknown" : online ? "online" : "offline";
  const look = {
    unknown: "bg-kestran-muted",
    online: "bg-[#34d399] shadow-[0_0_8px_#34d399]",
    offline: "bg-[#ef4444]",
  }[state];
  return <span data-status={state} className={`inline-block h-2 w-2 rounded-full ${look}`} />;
}

export function NavBar({
  activeTab,
  onTabChange,
  serverOnline,
}: {
  activeTab: TabId;
  onTabChange: (tab: TabId) => void;
  serverOnline: boolean | null;
}) {
  const { s } = useLocale();
  return (
    <nav className="flex items-center gap-1 border-b border-kestran-border bg-kestran-panel/80 px-4 py-2">
      {TAB_IDS.map((id) => {
        const active = id === activeTab;
        return (
          <button
            key={id}
            type="button"
            aria-current={active ? "page" : undefined}
            onClick={() => onTabChange(id)}
            className={`rounded px-3 py-1.5 text-xs font-medium tracking-wider ${
              active
                ? "bg-kestran-neon/15 text-kestran-neon shadow-neon"
                : "text-kestran-muted hover:text-kestran-text"
            }`}
          >
            {s[TAB_LABEL_KEYS[id]]}
          </button>
        );
      })}
      <div className="ml-auto flex items-center gap-3 text-[11px] text-kestran-muted">
        <LanguageSwitch />
        <StatusDot online={serverOnline} />
        <span>{s.servers}</span>
      </div>
    </nav>
  );
}

import { COMPANION_CHAT_URL } from "../config";
import { useLocale } from "../i18n/localeContext";
import { openExternal } from "../native/plugins";

export function CompanionPanel({ chatUrl }: { chatUrl?: string | null }) {
  const { s } = useLocale();
  const url = chatUrl || COMPANION_CHAT_URL;
  return (
    <div className="flex max-w-[28rem] flex-col items-center gap-4 text-center">
      <h2 className="text-lg font-semibold text-kestran-neon">{s.navNovira}</h2>
      <p className="text-sm text-kestran-muted">{s.noviraLead}</p>
      <button
        type="button"
        onClick={() => {
          openExternal(url).catch((err: unknown) => console.error("[CompanionPanel]", err));
        }}
        className="rounded border border-kestran-neon/60 px-6 py-3 text-kestran-neon hover:bg-kestran-neon/10"
      >
        {s.noviraOpenChat}
      </button>
    </div>
  );
}

import { useState } from "react";

export type BrandMarkSize = "sm" | "md" | "lg";

const PX: Record<BrandMarkSize, number> = { sm: 48, md: 80, lg: 112 };

/** The round logo mark with the maker's name under it. */
export function BrandMark({
  size = "md",
  className = "",
}: {
  size?: BrandMarkSize;
  className?: string;
}) {
  const [failed, setFailed] = useState(false);
  const px = PX[size];
  return (
    <div className={`flex flex-col items-center gap-2 ${className}`}>
      {failed ? (
        <span className="text-xl font-bold uppercase tracking-[0.3em] text-kestran-neon">
          KESTRAN
        </span>
      ) : (
        <img
          src="/brand-mark.png"
          alt=""
          width={px}
          height={px}
          onError={() => setFailed(true)}
          style={{ width: px, height: px }}
          className="rounded-full border border-kestran-neon shadow-neon"
        />
      )}
      <span className="text-[10px] font-semibold uppercase tracking-[0.3em] text-kestran-gold">
        Ostrandel
      </span>
      <span className="-mt-1 text-[10px] uppercase tracking-[0.3em] text-kestran-muted">
        Launcher
      </span>
    </div>
  );
}

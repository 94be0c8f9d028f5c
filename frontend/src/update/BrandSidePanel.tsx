import { BrandMark } from "../wizard/BrandMark";

/** The brand half of the update dialogs; only from 640 px of window width. */
export function BrandSidePanel() {
  return (
    <div className="hidden w-[42%] shrink-0 items-center justify-center bg-linear-to-br from-kestran-panel to-black p-8 sm:flex">
      <BrandMark size="lg" />
    </div>
  );
}

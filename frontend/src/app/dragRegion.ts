export const DRAG_REGION_ATTRIBUTE = "data-kestran-drag-region";

// Inside the shell the page moves its frameless window itself: a left press on a drag region
// starts the system move, a double press toggles maximize.
export function installDragRegions(doc: Document = document): () => void {
  const onMouseDown = (event: MouseEvent) => {
    if (event.button !== 0) return;
    const target = event.target;
    if (!(target instanceof Element) || !target.closest(`[${DRAG_REGION_ATTRIBUTE}]`)) return;
    event.preventDefault();
    const double = event.detail === 2;
    import("../shell/window")
      .then(({ getCurrentWindow }) => {
        const w = getCurrentWindow();
        return double ? w.internalToggleMaximize() : w.startDragging();
      })
      .catch((err: unknown) => console.error("[TitleBar] drag failed:", err));
  };
  doc.addEventListener("mousedown", onMouseDown);
  return () => doc.removeEventListener("mousedown", onMouseDown);
}

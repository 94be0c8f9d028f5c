// Taken before any test fakes the clock: native calls go through a dynamic import, which takes
// real time however far a fake clock is moved.
const realSetTimeout = globalThis.setTimeout;

export const realTick = () => new Promise<void>((done) => realSetTimeout(done, 1));

/** Waits on the real clock until `cond` holds; gives up after about `ticks` milliseconds. */
export async function untilReal(cond: () => boolean, ticks = 3_000): Promise<void> {
  for (let n = 0; !cond(); n++) {
    if (n === ticks) throw new Error("condition not met in time");
    await realTick();
  }
}

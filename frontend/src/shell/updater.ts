import { invoke } from "./core";
import { listen } from "./event";

export type DownloadEvent =
  | { event: "Started"; data: { contentLength?: number } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

interface UpdateMetadata {
  rid: number;
  version: string;
  currentVersion: string;
  date?: string | null;
  body?: string | null;
}

let nextChannel = 0;

// A pending update held by the shell as a resource; release it with close().
export class Update {
  readonly rid: number;
  readonly version: string;
  readonly currentVersion: string;
  readonly date: string | null;
  readonly body: string | null;

  constructor(meta: UpdateMetadata) {
    this.rid = meta.rid;
    this.version = meta.version;
    this.currentVersion = meta.currentVersion;
    this.date = meta.date ?? null;
    this.body = meta.body ?? null;
  }

  // Progress messages come back as events on a name made for this one download.
  async download(onEvent?: (event: DownloadEvent) => void): Promise<void> {
    const channel = `updater-download-${this.rid}-${nextChannel++}`;
    const unlisten = await listen(channel, (payload) => onEvent?.(payload as DownloadEvent));
    try {
      await invoke("plugin:updater|download", { rid: this.rid, onEvent: channel });
    } finally {
      unlisten();
    }
  }

  // With restartAfterInstall the shell starts the new launcher once the package is in place.
  install(options: { restartAfterInstall?: boolean } = {}): Promise<void> {
    return invoke("plugin:updater|install", {
      rid: this.rid,
      restartAfterInstall: options.restartAfterInstall ?? false,
    });
  }

  close(): Promise<void> {
    return invoke("plugin:resources|close", { rid: this.rid });
  }
}

/** The offered update, or null when the launcher is current. */
export async function check(): Promise<Update | null> {
  const meta = await invoke<UpdateMetadata | null>("plugin:updater|check", {});
  return meta ? new Update(meta) : null;
}

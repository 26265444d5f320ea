// The updater's page module: the shell's update check and its download and install.
// Loaded only when a check runs.
import { Channel, invoke } from '@/services/shell'

/** The shell's answer to a check that found a newer version (a resource the shell holds by `rid`). */
export interface UpdateCheckResult {
  rid: number
  currentVersion: string
  version: string
  date?: string | null
  body?: string | null
  rawJson: unknown
}

/** What the download channel carries. */
export type DownloadEvent =
  | { event: 'Started'; data: { contentLength?: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' }

export async function check(): Promise<UpdateCheckResult | null> {
  return (await invoke<UpdateCheckResult | null>('plugin:updater|check', {})) ?? null
}

/** Downloads the found update, checks its signature and puts it in place; resolves once installed. */
export async function downloadAndInstall(
  rid: number,
  onEvent: (event: DownloadEvent) => void = () => {},
): Promise<void> {
  const channel = new Channel<DownloadEvent>(onEvent)
  try {
    await invoke('plugin:updater|download_and_install', { onEvent: channel, rid })
  } finally {
    channel.close()
  }
}

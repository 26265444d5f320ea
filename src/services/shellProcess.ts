// The process plugin's page module. Loaded only when an update is installed.
import { invoke } from '@/services/shell'

/** Ends the application and starts it again (with the same arguments). */
export async function relaunch(): Promise<void> {
  await invoke('plugin:process|restart')
}

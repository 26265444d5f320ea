// The service's limits and feature switches as the chat store holds them.
import { loadConfig as fetchConfig } from '../../api/config'
import type { ChatScope } from './context'

export function useConfig({ state }: ChatScope) {
  /** Asks the service again; on failure the present values stay. Never throws. */
  async function loadConfig(): Promise<void> {
    state.config.value = await fetchConfig(state.config.value)
  }
  return { config: state.config, loadConfig }
}

// The service's limits and feature switches.
import { apiGet } from '@/services/api'
import { toClientConfig, type ClientConfig, type ServerConfig } from '@/types/config'

export async function getConfig() {
  return apiGet<ServerConfig>('/config')
}

/**
 * The config after asking the service: on success every value the reply gives
 * replaces its default (one it leaves out keeps the default); on failure the
 * current values stay. Never throws.
 */
export async function loadConfig(current: ClientConfig): Promise<ClientConfig> {
  try {
    return toClientConfig(await getConfig())
  } catch (e) {
    console.warn('[chat] failed to load config, using defaults', e)
    return current
  }
}

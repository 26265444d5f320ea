// The service's limits and feature switches, and the client's copy with defaults.

/** Reply of GET /config. */
export interface ServerConfig {
  max_upload_size_bytes: number
  max_video_size_bytes: number
  max_video_duration_seconds: number
  upload_chunk_size: number
  /** The longest message text the service takes, in UTF-16 code units. */
  max_message_length: number
  features: { translation: boolean; transcription: boolean; calls: boolean }
}

export interface ClientConfig {
  maxUploadSizeBytes: number
  maxVideoSizeBytes: number
  maxVideoDurationSeconds: number
  uploadChunkSize: number
  maxMessageLength: number
  features: { translation: boolean; transcription: boolean; calls: boolean }
}

const MIB = 1024 * 1024

export function defaultClientConfig(): ClientConfig {
  return {
    maxUploadSizeBytes: 25 * MIB,
    maxVideoSizeBytes: 25 * MIB,
    maxVideoDurationSeconds: 30,
    uploadChunkSize: 5 * MIB,
    maxMessageLength: 10000,
    features: { translation: false, transcription: false, calls: false },
  }
}

function limit(value: unknown, fallback: number): number {
  // A limit the reply leaves out (or sends as something other than a positive
  // number) keeps its default: a missing chunk size or video limit must not turn
  // into "no limit" or a zero-byte chunk.
  return typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : fallback
}

/** The client's config from a /config reply: each value from the reply where it gives one, else the default. */
export function toClientConfig(reply: unknown): ClientConfig {
  const defaults = defaultClientConfig()
  const r = (reply !== null && typeof reply === 'object' ? reply : {}) as Partial<Record<keyof ServerConfig, unknown>>
  const f = (r.features !== null && typeof r.features === 'object' ? r.features : {}) as Record<string, unknown>
  return {
    maxUploadSizeBytes: limit(r.max_upload_size_bytes, defaults.maxUploadSizeBytes),
    maxVideoSizeBytes: limit(r.max_video_size_bytes, defaults.maxVideoSizeBytes),
    maxVideoDurationSeconds: limit(r.max_video_duration_seconds, defaults.maxVideoDurationSeconds),
    uploadChunkSize: limit(r.upload_chunk_size, defaults.uploadChunkSize),
    maxMessageLength: limit(r.max_message_length, defaults.maxMessageLength),
    features: {
      translation: f.translation === true,
      transcription: f.transcription === true,
      calls: f.calls === true,
    },
  }
}

// Records the file sends and the message actions keep in the store's state.
import type { Mention } from '../../types/message'

/** One picked file of an album; on mobile a file may be given by its path instead of its bytes. */
export interface AlbumItem {
  blob: Blob
  name: string
  type: string
  nativePath?: string
  nativeSize?: number
  thumbnailUrl?: string
  width?: number
  height?: number
  blurHash?: string
}

export interface SendFileOptions {
  tempId?: string
  type?: string
  caption?: string
  mentions?: Mention[]
  threadRootId?: string
  thumbnailUrl?: string
  thumbnailUrlPromise?: Promise<string | null | undefined>
  width?: number
  height?: number
  blurHash?: string
  startProgress?: number
  forceChunked?: boolean
  nativePath?: string
  nativeSize?: number
  onProgress?: (percent: number) => void
}

export interface SendAlbumOptions {
  tempId?: string
  caption?: string
  mentions?: Mention[]
  threadRootId?: string
}

/** A file send that failed on the network, kept for a retry. */
export interface FailedFileSend {
  blob: Blob
  name: string
  options: SendFileOptions
}

/** An album send that failed on the network; its options carry the temporary id. */
export interface FailedAlbumSend {
  items: AlbumItem[]
  options: SendAlbumOptions & { tempId: string }
}

export type TranslationStatus = 'loading' | 'ready' | 'failed' | 'too_long'

export interface TranslationEntry {
  status: TranslationStatus
  text?: string
  sourceLang?: string
  error?: string
}

/** What the client knows of one message's translations and transcript. */
export interface TranslationState {
  translations: Record<string, TranslationEntry>
  transcript?: TranslationEntry
  expanded: boolean
  stage?: 'translating' | 'transcribing'
}

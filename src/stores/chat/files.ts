// Files, albums and voice notes: shown at once as pending messages, uploaded over
// REST (one multipart request, or an upload session in chunks for large files),
// and only then announced with a `send_message` frame that carries the URLs.
// Network failures keep the bytes for a retry; cancelling removes the message.
import { uploadFile } from '@/data/uploads/endpoints'
import { adoptLocalFile } from '../../data/downloads/downloadQueue'
import {
  completeUploadSession,
  createUploadSession,
  readBlobBytes,
  startProgressCreep,
  uploadChunks,
  uploadNativeFileChunks,
  type UploadedFile,
} from '../../data/uploads/client'
import { beginSendingIndicator, endSendingIndicator } from '../../services/activity'
import { isNetworkError } from '../../services/errors'
import { isNativePlatform } from '../../services/platform'
import type { SocketMessage } from '../../services/socketTypes'
import type { Attachment, Mention, Message } from '../../types/message'
import { buildReplyPreview } from '../../utils/text/previews'
import type { ChatScope } from './context'
import { newLocalMessageId } from './localId'
import type { Lookup } from './lookup'
import { insertBySeq } from './ordering'
import type { AlbumItem, SendAlbumOptions, SendFileOptions } from './records'
import type { Sending } from './sending'

const OCTET_STREAM = 'application/octet-stream'

export interface PreparedUpload {
  name: string
  mimeType: string
  isNative: boolean
  fileSize: number
  file: Blob
  canChunk: boolean
}

export interface PendingFileExtras {
  caption?: string
  threadRootId?: string
  thumbnailUrl?: string
  width?: number
  height?: number
  blurHash?: string
}

/**
 * The caption as sent (trimmed) with its mentions moved along: offsets count
 * from the start of the text, so cutting leading spaces shifts every span.
 */
export function trimCaption(caption: string | undefined, mentions: readonly Mention[] = []) {
  const raw = caption ?? ''
  const content = raw.trim()
  const lead = content === '' ? 0 : raw.indexOf(content)
  const shifted = mentions
    .map((m) => ({ ...m, start_offset: m.start_offset - lead }))
    .filter((m) => m.start_offset >= 0 && m.start_offset + m.length <= content.length)
  return { content, mentions: shifted }
}

function isBlobUrl(url: unknown): url is string {
  return typeof url === 'string' && url.startsWith('blob:')
}

/** Every URL a message still shows. */
function urlsOf(m: Message): Set<string> {
  const urls = new Set<string>()
  for (const u of [m.file_url, m.file_thumbnail_url, m.voice_url]) if (u) urls.add(u)
  for (const a of m.attachments ?? []) {
    if (a.url) urls.add(a.url)
    if (a.thumbnail_url) urls.add(a.thumbnail_url)
  }
  return urls
}

/** Revokes the object URLs of `before` that the message no longer shows, so the Blobs behind them can go. */
function releaseReplacedUrls(before: Set<string>, m: Message): void {
  const still = urlsOf(m)
  for (const url of before) if (isBlobUrl(url) && !still.has(url)) URL.revokeObjectURL(url)
}

function clampPercent(v: number | undefined): number {
  return Math.min(100, Math.max(0, Number.isFinite(v) ? (v as number) : 0))
}

export function useFiles({ state, ctx }: ChatScope, lookup: Lookup, sending: Sending) {
  // --- pending messages -------------------------------------------------------------

  interface Target {
    channelId: string
    list: Message[]
    fields: Partial<Message>
  }

  /** Where a pending message goes, with the reply target it takes (which is then cleared). */
  function resolvePendingTarget(threadRootId?: string, channelId?: string): Target {
    if (!threadRootId) {
      const id = channelId || ctx.activeChannelId()
      const fields: Partial<Message> = {}
      const target = state.replyTo.value
      if (target) {
        fields.reply_to_id = target.id
        fields.reply_to = buildReplyPreview(target)
        state.replyTo.value = null
      }
      return { channelId: id, list: lookup.ensureChannel(id).messages, fields }
    }
    const id = lookup.channelIdFor(threadRootId)
    const thread = lookup.threadFor(threadRootId, lookup.ensureChannel(id))
    const fields: Partial<Message> = { thread_root_id: threadRootId, reply_to_id: threadRootId }
    const held = state.threadReplyTo.value
    if (held && held.thread_root_id === threadRootId) {
      fields.reply_to_id = held.id
      fields.reply_to = buildReplyPreview(held)
      state.threadReplyTo.value = null
    }
    return { channelId: id, list: thread.replies, fields }
  }

  function insertPending(tempId: string, target: Target, body: Partial<Message>): Message {
    const user = ctx.user()
    const m: Message = {
      id: tempId,
      channel_id: target.channelId,
      sender_id: user?.id ?? '',
      sender_name: user?.display_name,
      ...body,
      ...target.fields,
      status: 'pending',
      created_at: new Date().toISOString(),
    }
    insertBySeq(target.list, m)
    return m
  }

  function addPendingFileIn(
    channelId: string | undefined,
    tempId: string,
    file: Blob | string,
    name: string,
    mimeType: string | undefined,
    extras: PendingFileExtras,
  ): string {
    const url = typeof file === 'string' ? file : URL.createObjectURL(file)
    const target = resolvePendingTarget(extras.threadRootId, channelId)
    insertPending(tempId, target, {
      content: extras.caption,
      file_url: url,
      file_name: name,
      ...(typeof file === 'string' ? {} : { file_size: file.size }),
      file_mime_type: mimeType || OCTET_STREAM,
      file_thumbnail_url: extras.thumbnailUrl,
      file_width: extras.width,
      file_height: extras.height,
      file_blur_hash: extras.blurHash,
    })
    return url
  }

  function addPendingFile(
    tempId: string,
    file: Blob | string,
    name: string,
    mimeType?: string,
    extras: PendingFileExtras = {},
  ): string {
    return addPendingFileIn(undefined, tempId, file, name, mimeType, extras)
  }

  function addPendingAlbumIn(
    channelId: string | undefined,
    tempId: string,
    items: readonly AlbumItem[],
    extras: { caption?: string; threadRootId?: string },
  ): string[] {
    const urls = items.map((item) => item.nativePath || URL.createObjectURL(item.blob))
    const attachments: Attachment[] = items.map((item, i) => ({
      id: `${tempId}-${i}`,
      position: i,
      url: urls[i],
      name: item.name,
      size: item.nativeSize ?? item.blob.size,
      mime_type: item.type || OCTET_STREAM,
      thumbnail_url: item.thumbnailUrl,
      width: item.width,
      height: item.height,
      blur_hash: item.blurHash,
    }))
    const first = attachments[0]
    insertPending(tempId, resolvePendingTarget(extras.threadRootId, channelId), {
      content: extras.caption,
      attachments,
      ...(first ? firstFileFields(first) : {}),
    })
    return urls
  }

  function addPendingAlbum(
    tempId: string,
    items: readonly AlbumItem[],
    extras: { caption?: string; threadRootId?: string } = {},
  ): string[] {
    return addPendingAlbumIn(undefined, tempId, items, extras)
  }

  function addPendingVoice(
    tempId: string,
    durationSeconds: number,
    waveform: number[] = [],
    channelId: string = ctx.activeChannelId(),
    threadRootId?: string,
  ): void {
    insertPending(tempId, resolvePendingTarget(threadRootId, channelId), {
      voice_duration: durationSeconds,
      voice_waveform: waveform,
    })
  }

  function firstFileFields(a: Attachment): Partial<Message> {
    return {
      file_url: a.url,
      file_name: a.name,
      file_size: a.size,
      file_mime_type: a.mime_type,
      file_thumbnail_url: a.thumbnail_url,
      file_width: a.width,
      file_height: a.height,
      file_blur_hash: a.blur_hash,
    }
  }

  // --- uploading ----------------------------------------------------------------------

  async function prepareUpload(
    blob: Blob,
    name: string,
    type: string | undefined,
    nativePath?: string,
    nativeSize?: number,
  ): Promise<PreparedUpload> {
    const mimeType = type || OCTET_STREAM
    const isNative = !!nativePath && nativeSize !== undefined
    let data = blob
    let readIntoMemory = false
    if (isNativePlatform() && !isNative && blob.size > 0) {
      try {
        data = new Blob([(await readBlobBytes(blob)) as Uint8Array<ArrayBuffer>], { type: mimeType })
        readIntoMemory = true
      } catch (e) {
        console.error('[sendFile] failed to read native file into memory', e)
        throw new Error('Could not read selected file', { cause: e })
      }
    }
    return {
      name,
      mimeType,
      isNative,
      fileSize: isNative ? (nativeSize as number) : data.size,
      file: isNative ? new Blob([], { type: mimeType }) : data,
      canChunk: !isNativePlatform() || isNative || readIntoMemory,
    }
  }

  async function uploadPrepared(
    prepared: PreparedUpload,
    options: { forceChunked?: boolean; nativePath?: string },
    onPercent: (percent: number) => void,
    signal?: AbortSignal,
  ): Promise<UploadedFile> {
    const teamId = ctx.teamId()
    const chunked =
      (options.forceChunked && prepared.canChunk) ||
      prepared.isNative ||
      (prepared.fileSize > state.config.value.uploadChunkSize && prepared.canChunk)
    let uploaded: UploadedFile | null
    if (!chunked) {
      uploaded = await uploadFile(teamId, prepared.file, prepared.name, prepared.mimeType, onPercent, signal)
      if (!uploaded) throw new Error('Upload answered without a file')
    } else {
      // Described by name, type and size whatever the source: a plain Blob has no name of its own.
      const session = await createUploadSession(teamId, {
        file_name: prepared.name,
        mime_type: prepared.mimeType,
        total_size: prepared.fileSize,
      })
      if (prepared.isNative && options.nativePath) {
        await uploadNativeFileChunks(
          teamId,
          session.session_id,
          options.nativePath,
          prepared.fileSize,
          session.chunk_size,
          onPercent,
          signal,
        )
      } else {
        await uploadChunks(teamId, session.session_id, prepared.file, session.chunk_size, onPercent, signal)
      }
      uploaded = await completeUploadSession(teamId, session.session_id)
    }
    // The sender never downloads its own file again.
    const source = prepared.isNative && options.nativePath ? options.nativePath : prepared.file
    adoptLocalFile(uploaded.url, source, { name: uploaded.name, mimeType: uploaded.mime_type }).catch(() => {})
    return uploaded
  }

  function replyFields(m: Message): Record<string, unknown> {
    return { reply_to_id: m.reply_to_id ?? undefined, quote: !m.thread_root_id && !!m.reply_to_id }
  }

  function finishUpload(channelId: string, tempId: string): void {
    endSendingIndicator(channelId, tempId)
    delete state.uploadProgress[tempId]
    delete state.uploadItemProgress[tempId]
    state.uploadControllers.delete(tempId)
  }

  /**
   * A send whose upload failed: its pending message shows as failed, and after a
   * network failure the send is kept so the retry finds the same pending message,
   * wherever the user is now.
   */
  function failUpload<T>(failed: Record<string, T>, tempId: string, e: unknown, retry: T): void {
    const m = lookup.findMessage(tempId)
    if (m) m.status = 'failed'
    if (isNetworkError(e)) failed[tempId] = retry
    else delete failed[tempId]
  }

  function sendFrame(tempId: string, payload: Record<string, unknown>): void {
    const frame: SocketMessage = { type: 'send_message', payload }
    sending.sendAwaitingEcho(tempId, frame)
  }

  /** The channel of a send: its pending message's, else its thread's, else the active one. */
  function sendChannel(options: { tempId?: string; threadRootId?: string }): string {
    if (options.tempId) return lookup.channelIdFor(options.tempId)
    if (options.threadRootId) return lookup.channelIdFor(options.threadRootId)
    return ctx.activeChannelId()
  }

  async function sendFile(blob: Blob, name: string, options: SendFileOptions = {}): Promise<void> {
    const tempId = options.tempId || newLocalMessageId()
    const channelId = sendChannel(options)
    const start = clampPercent(options.startProgress)
    const prepared = await prepareUpload(blob, name, options.type, options.nativePath, options.nativeSize)
    if (!options.tempId) {
      addPendingFileIn(channelId, tempId, blob, name, options.type, {
        caption: options.caption,
        threadRootId: options.threadRootId,
        thumbnailUrl: options.thumbnailUrl,
        width: options.width,
        height: options.height,
        blurHash: options.blurHash,
      })
    }
    state.uploadProgress[tempId] = start
    beginSendingIndicator(channelId, tempId)
    const controller = new AbortController()
    state.uploadControllers.set(tempId, controller)
    const creep = startProgressCreep(prepared.fileSize, start, (v) => {
      state.uploadProgress[tempId] = v
      options.onProgress?.(v)
    })
    try {
      let uploaded: UploadedFile
      try {
        uploaded = await uploadPrepared(prepared, options, (p) => creep.update(p), controller.signal)
      } catch (e) {
        console.error('[sendFile] upload request failed', {
          tempId,
          name: prepared.name,
          mimeType: prepared.mimeType,
          fileSize: prepared.fileSize,
          isNative: prepared.isNative,
          message: e instanceof Error ? e.message : String(e),
        })
        throw e
      }
      const m = lookup.findMessage(tempId)
      // Discarded while uploading: the user no longer wants it sent.
      if (!m) return
      const before = urlsOf(m)
      m.file_url = uploaded.url
      m.file_size = uploaded.size
      m.file_mime_type = uploaded.mime_type
      let thumbnail = options.thumbnailUrl
      if (options.thumbnailUrlPromise) {
        try {
          const url = await options.thumbnailUrlPromise
          if (url) {
            thumbnail = url
            m.file_thumbnail_url = url
          }
        } catch {
          console.warn('[sendFile] thumbnail upload failed, using fallback')
        }
        // Cancelled, or the team switched, while the thumbnail uploaded.
        if (controller.signal.aborted || lookup.findMessage(tempId) !== m) return
      }
      releaseReplacedUrls(before, m)
      const caption = trimCaption(options.caption, options.mentions)
      sendFrame(tempId, {
        channel_id: channelId,
        content: caption.content,
        mentions: caption.mentions,
        file_url: uploaded.url,
        file_name: uploaded.name,
        file_size: uploaded.size,
        file_mime_type: uploaded.mime_type,
        file_thumbnail_url: thumbnail,
        file_width: options.width,
        file_height: options.height,
        file_blur_hash: options.blurHash,
        temp_id: tempId,
        ...replyFields(m),
      })
      delete state.failedFiles[tempId]
    } catch (e) {
      if (controller.signal.aborted) return
      failUpload(state.failedFiles, tempId, e, { blob, name, options: { ...options, tempId } })
      throw e
    } finally {
      creep.finish()
      finishUpload(channelId, tempId)
    }
  }

  async function sendAlbum(items: AlbumItem[], options: SendAlbumOptions = {}): Promise<void> {
    if (items.length === 0) return
    const tempId = options.tempId || newLocalMessageId()
    const channelId = sendChannel(options)
    if (!options.tempId) {
      addPendingAlbumIn(channelId, tempId, items, { caption: options.caption, threadRootId: options.threadRootId })
    }
    state.uploadProgress[tempId] = 0
    state.uploadItemProgress[tempId] = items.map(() => 0)
    beginSendingIndicator(channelId, tempId)
    const controller = new AbortController()
    state.uploadControllers.set(tempId, controller)
    const sizeOf = (item: AlbumItem) => item.nativeSize ?? item.blob.size
    const total = items.reduce((sum, item) => sum + sizeOf(item), 0)
    try {
      const uploaded: UploadedFile[] = []
      let done = 0
      for (let i = 0; i < items.length; i++) {
        if (controller.signal.aborted) return
        const item = items[i]
        const size = sizeOf(item)
        const prepared = await prepareUpload(item.blob, item.name, item.type, item.nativePath, item.nativeSize)
        const onPercent = (p: number) => {
          const perItem = state.uploadItemProgress[tempId]
          if (perItem) perItem[i] = p
          state.uploadProgress[tempId] = total === 0 ? p : ((done + (p / 100) * size) / total) * 100
        }
        uploaded.push(await uploadPrepared(prepared, { nativePath: item.nativePath }, onPercent, controller.signal))
        const perItem = state.uploadItemProgress[tempId]
        if (perItem) perItem[i] = 100
        done += size
      }
      const m = lookup.findMessage(tempId)
      if (!m) return
      const before = urlsOf(m)
      const attachments: Attachment[] = uploaded.map((u, i) => ({
        id: `${tempId}-${i}`,
        position: i,
        url: u.url,
        name: u.name,
        size: u.size,
        mime_type: u.mime_type,
        thumbnail_url: items[i].thumbnailUrl,
        width: items[i].width,
        height: items[i].height,
        blur_hash: items[i].blurHash,
      }))
      m.attachments = attachments
      m.file_url = attachments[0].url
      m.file_name = attachments[0].name
      m.file_size = attachments[0].size
      m.file_mime_type = attachments[0].mime_type
      releaseReplacedUrls(before, m)
      const caption = trimCaption(options.caption, options.mentions)
      sendFrame(tempId, {
        channel_id: channelId,
        content: caption.content,
        mentions: caption.mentions,
        attachments: attachments.map((a) => ({
          url: a.url,
          name: a.name,
          size: a.size,
          mime_type: a.mime_type,
          thumbnail_url: a.thumbnail_url,
          width: a.width,
          height: a.height,
          blur_hash: a.blur_hash,
        })),
        temp_id: tempId,
        ...replyFields(m),
      })
      delete state.failedAlbums[tempId]
    } catch (e) {
      if (controller.signal.aborted) return
      failUpload(state.failedAlbums, tempId, e, { items, options: { ...options, tempId } })
      throw e
    } finally {
      finishUpload(channelId, tempId)
    }
  }

  // --- cancel and retry ---------------------------------------------------------------

  function cancelUpload(tempId: string): void {
    state.uploadControllers.get(tempId)?.abort()
    state.uploadControllers.delete(tempId)
    sending.discardLocal(tempId)
    delete state.uploadProgress[tempId]
    delete state.uploadItemProgress[tempId]
    delete state.failedFiles[tempId]
    delete state.failedAlbums[tempId]
  }

  function hasFailedFile(tempId: string): boolean {
    return tempId in state.failedFiles || tempId in state.failedAlbums
  }

  async function retryFile(tempId: string): Promise<void> {
    if (state.uploadControllers.has(tempId)) return
    const album = state.failedAlbums[tempId]
    if (album) {
      delete state.failedAlbums[tempId]
      const m = lookup.findMessage(tempId)
      if (!m) return
      m.status = 'pending'
      await sendAlbum(album.items, album.options).catch(() => {})
      return
    }
    const file = state.failedFiles[tempId]
    delete state.failedFiles[tempId]
    const m = lookup.findMessage(tempId)
    if (!file || !m) return
    m.status = 'pending'
    await sendFile(file.blob, file.name, file.options).catch(() => {})
  }

  async function retryFailedFiles(): Promise<void> {
    for (const id of Object.keys(state.failedFiles)) await retryFile(id)
    for (const id of Object.keys(state.failedAlbums)) await retryFile(id)
  }

  return {
    addPendingFile,
    addPendingAlbum,
    addPendingVoice,
    prepareUpload,
    uploadPrepared,
    sendFile,
    sendAlbum,
    cancelUpload,
    hasFailedFile,
    retryFile,
    retryFailedFiles,
  }
}

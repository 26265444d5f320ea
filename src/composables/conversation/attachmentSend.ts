// What the user picked in a conversation but has not sent yet, and sending it:
// pictures and files through the preview sheet, videos through the video sheet
// (compressed first), with the service's limits applied and the pending message
// shown at once. The chat store uploads the bytes and announces the message.
import { computed, ref, shallowRef } from 'vue'
import { useI18n } from 'vue-i18n'
import { uploadFile } from '@/data/uploads/endpoints'
import { useSnackbar } from '@/composables/snackbar'
import { adoptLocalFile } from '@/data/downloads/downloadQueue'
import { computeThumbHashFromUrl } from '@/services/thumbHash'
import { dataUrlToBlob, toDataUrl } from '@/utils/binary'
import { OFFLINE_ERROR_KEY, errorText, getErrorMessage, isNetworkError } from '@/services/errors'
import { isNativePlatform } from '@/services/platform'
import {
  captureVideoPoster,
  compressImage,
  compressVideoForUpload,
  deleteTempFile,
  readVideoDuration,
} from '@/services/mediaCompression'
import {
  MAX_PHOTOS_PER_PICK,
  isPickerCancelled,
  pickFile,
  pickPhotos,
  pickVideo,
  type PickedNativeVideo,
} from '@/services/mediaPicker'
import { useChatStore } from '@/stores/chat'
import { newLocalMessageId } from '@/stores/chat/localId'
import type { AlbumItem } from '@/stores/chat/records'
import { useChatVoiceStore } from '@/stores/chatVoice'
import type { Mention } from '@/types/message'
import { replaceFileExtension } from '@/utils/timeline/files'
import { useFileDropZone, type DroppedFiles } from './fileDropZone'

export interface AttachmentMedia {
  width?: number
  height?: number
  blurHash?: string
}

export interface AttachmentSendRequest {
  compressed: boolean
  caption: string
  mentions: Mention[]
  media: (AttachmentMedia | null | undefined)[]
}

export interface VideoSendRequest {
  quality: string
  caption: string
  mentions: Mention[]
}

export interface PendingNativeVideo extends PickedNativeVideo {
  src: string
}

export interface AttachmentSendOptions {
  threadRootId?: () => string
  materializeDraft?: () => Promise<boolean>
}

const UPLOAD_CANCELLED = 'Upload cancelled'

/** Which files of a pick or drop go to the sheet, and how many are left out. */
export function splitPickedFiles(files: readonly File[]): { video: File | null; files: File[]; skipped: number } {
  if (files.length === 0) return { video: null, files: [], skipped: 0 }
  const isVideo = (f: File) => f.type.startsWith('video/')
  if (files.every(isVideo)) return { video: files[0]!, files: [], skipped: files.length - 1 }
  const others = files.filter((f) => !isVideo(f))
  const kept = others.slice(0, MAX_PHOTOS_PER_PICK)
  return { video: null, files: kept, skipped: files.length - kept.length }
}

/**
 * Whether a video may be sent under the service's limits: checked on its length
 * before compression and on its size after it.
 */
export function videoLimitError(
  check: { durationSeconds?: number; sizeBytes?: number },
  limits: { maxVideoDurationSeconds: number; maxVideoSizeBytes: number },
): 'chat.videoTooLong' | 'chat.videoTooLarge' | null {
  // An unknown length (NaN) is not a length over the limit.
  const seconds = check.durationSeconds
  if (seconds !== undefined && !Number.isNaN(seconds) && seconds > limits.maxVideoDurationSeconds)
    return 'chat.videoTooLong'
  if (check.sizeBytes !== undefined && check.sizeBytes > limits.maxVideoSizeBytes) return 'chat.videoTooLarge'
  return null
}

/** The blob to upload with its name and type: a compressed copy gets its own type's extension. */
export function renamedFor(original: File, out: Blob): { blob: Blob; name: string; type: string } {
  if (out !== original && out.type && out.type !== original.type) {
    return { blob: out, name: replaceFileExtension(original.name, out.type), type: out.type }
  }
  return { blob: out, name: original.name, type: original.type }
}

export function useAttachmentSend(options: AttachmentSendOptions = {}) {
  const { t } = useI18n()
  const snackbar = useSnackbar()
  const chat = useChatStore()
  const voice = useChatVoiceStore()
  const threadRootId = () => options.threadRootId?.() || undefined
  const materializeDraft = options.materializeDraft ?? (async () => true)

  const pendingFiles = shallowRef<File[]>([])
  const pendingWebVideo = shallowRef<File | null>(null)
  const pendingWebVideoUrl = ref('')
  const pendingWebVideoPoster = ref('')
  const pendingNativeVideo = ref<PendingNativeVideo | null>(null)
  const showAttachMenu = ref(false)
  const attachMenuAnchor = shallowRef<HTMLElement | null>(null)

  const limitText = (key: 'chat.videoTooLong' | 'chat.videoTooLarge') =>
    key === 'chat.videoTooLong'
      ? t(key, { max: chat.config.maxVideoDurationSeconds })
      : t(key, { max: Math.floor(chat.config.maxVideoSizeBytes / (1024 * 1024)) })

  function report(operation: string, e: unknown): void {
    if (getErrorMessage(e) === UPLOAD_CANCELLED) return
    console.error(`${operation} failed`, getErrorMessage(e))
    snackbar.notify(isNetworkError(e) ? t(OFFLINE_ERROR_KEY) : errorText(e) || t('chat.fileUploadFailed'), 'error')
  }

  function markFailed(tempId: string): void {
    const m = chat.findMessage(tempId)
    if (m) m.status = 'failed'
    delete chat.uploadProgress[tempId]
  }

  function notifySkipped(count: number): void {
    if (count > 0) snackbar.notify(t('chat.dropFilesSkipped', count))
  }

  function setAttachMenu(show: boolean, anchor: HTMLElement | null = null): void {
    showAttachMenu.value = show
    if (anchor) attachMenuAnchor.value = anchor
  }

  // --- picking ---------------------------------------------------------------------------

  function clearPendingWebVideo(): void {
    if (pendingWebVideoUrl.value) URL.revokeObjectURL(pendingWebVideoUrl.value)
    pendingWebVideo.value = null
    pendingWebVideoUrl.value = ''
    pendingWebVideoPoster.value = ''
  }

  function onAttach(file: File): void {
    if (file.type.startsWith('video/')) {
      clearPendingWebVideo()
      pendingWebVideo.value = file
      pendingWebVideoUrl.value = URL.createObjectURL(file)
      captureVideoPoster(file)
        .then((poster) => {
          if (pendingWebVideo.value === file) pendingWebVideoPoster.value = poster
        })
        .catch(() => console.warn('[chat] failed to generate video poster'))
      return
    }
    pendingFiles.value = [file]
  }

  function onAttachMany(files: File[]): void {
    const split = splitPickedFiles(files)
    if (split.video) onAttach(split.video)
    else if (split.files.length > 0) pendingFiles.value = split.files
    notifySkipped(split.skipped)
  }

  async function onAttachPhoto(): Promise<void> {
    try {
      const photos = await pickPhotos(MAX_PHOTOS_PER_PICK)
      if (photos.length === 0) return
      pendingFiles.value = photos.slice(0, MAX_PHOTOS_PER_PICK)
      notifySkipped(photos.length - pendingFiles.value.length)
    } catch (e) {
      report('pick photo', e)
    }
  }

  async function onAttachVideo(): Promise<void> {
    try {
      const picked = await pickVideo()
      if (picked.duration > chat.config.maxVideoDurationSeconds) {
        console.warn('[chat] native video rejected: too long')
        snackbar.notify(limitText('chat.videoTooLong'), 'error')
        if (picked.staged) void deleteTempFile(picked.path)
        return
      }
      const { Capacitor } = await import('@capacitor/core')
      pendingNativeVideo.value = { ...picked, src: Capacitor.convertFileSrc(picked.path) }
    } catch (e) {
      if (!isPickerCancelled(e)) report('pick video', e)
    }
  }

  async function onAttachFile(): Promise<void> {
    try {
      const file = await pickFile()
      if (file) onAttach(file)
    } catch (e) {
      report('pick file', e)
    }
  }

  function removePendingFile(index: number): void {
    pendingFiles.value = pendingFiles.value.filter((_, i) => i !== index)
  }

  function cancelPendingFile(): void {
    pendingFiles.value = []
  }

  // --- sending files and albums ----------------------------------------------------------

  async function onAttachmentSend(request: AttachmentSendRequest): Promise<void> {
    const files = pendingFiles.value
    pendingFiles.value = []
    if (files.length === 0 || !(await materializeDraft())) return
    const root = threadRootId()
    if (files.length === 1) {
      const file = files[0]!
      const media = request.media[0] ?? {}
      const tempId = newLocalMessageId()
      chat.addPendingFile(tempId, file, file.name, file.type, {
        caption: request.caption,
        threadRootId: root,
        ...media,
      })
      chat.uploadProgress[tempId] = 0
      try {
        let out = { blob: file as Blob, name: file.name, type: file.type }
        if (request.compressed) {
          out = renamedFor(file, await compressImage(file))
          chat.uploadProgress[tempId] = 50
        }
        await chat.sendFile(out.blob, out.name, {
          type: out.type,
          tempId,
          startProgress: request.compressed ? 50 : 0,
          caption: request.caption,
          mentions: request.mentions,
          threadRootId: root,
          ...media,
        })
      } catch (e) {
        markFailed(tempId)
        report('file upload', e)
      }
      return
    }
    try {
      // Pictures of a mixed album are made smaller like those of an all-picture one.
      const items: AlbumItem[] = []
      for (const [i, file] of files.entries()) {
        const out = request.compressed ? renamedFor(file, await compressImage(file)) : renamedFor(file, file)
        items.push({ ...out, ...(request.media[i] ?? {}) })
      }
      await chat.sendAlbum(items, { caption: request.caption, mentions: request.mentions, threadRootId: root })
    } catch (e) {
      report('album upload', e)
    }
  }

  // --- videos ------------------------------------------------------------------------------

  /** Uploads a poster data URL as the message's thumbnail; keeps the data URL when that fails. */
  async function uploadThumbnail(thumbnail: string): Promise<string> {
    if (!thumbnail.startsWith('data:')) return thumbnail
    try {
      const blob = dataUrlToBlob(thumbnail)
      const type = blob.type || 'image/jpeg'
      const uploaded = await uploadFile(chat.teamId, blob, 'thumbnail.jpg', type)
      if (!uploaded?.url) throw new Error('no thumbnail url')
      void adoptLocalFile(uploaded.url, blob, { name: 'thumbnail.jpg', mimeType: type, kind: 'thumbnail' }).catch(
        () => undefined,
      )
      return uploaded.url
    } catch {
      console.warn('[chat] failed to upload thumbnail, keeping data URL')
      return thumbnail
    }
  }

  function discardPending(tempId: string, text: string): void {
    const m = chat.findMessage(tempId)
    if (m?.file_url?.startsWith('blob:')) URL.revokeObjectURL(m.file_url)
    chat.discardLocal(tempId)
    delete chat.uploadProgress[tempId]
    snackbar.notify(text, 'error')
  }

  async function onWebVideoSend(request: VideoSendRequest): Promise<void> {
    const file = pendingWebVideo.value
    clearPendingWebVideo()
    if (!file) return
    const tempId = newLocalMessageId()
    let duration: number
    try {
      duration = await readVideoDuration(file)
    } catch {
      snackbar.notify(t('chat.videoUnsupported'), 'error')
      return
    }
    const tooLong = videoLimitError({ durationSeconds: duration }, chat.config)
    if (tooLong) {
      snackbar.notify(limitText(tooLong), 'error')
      return
    }
    let poster = ''
    let blurHash: string | undefined
    try {
      poster = await captureVideoPoster(file)
      blurHash = (await computeThumbHashFromUrl(poster)) ?? undefined
    } catch {
      console.warn('[chat] failed to generate video thumbnail')
    }
    if (!(await materializeDraft())) return
    const root = threadRootId()
    chat.addPendingFile(tempId, file, file.name, file.type, {
      thumbnailUrl: poster || undefined,
      blurHash,
      caption: request.caption,
      threadRootId: root,
    })
    chat.uploadProgress[tempId] = 0
    const thumbnailUrlPromise = poster ? uploadThumbnail(poster) : undefined
    try {
      let upload: Blob = file
      let name = file.name
      let type = file.type
      try {
        const out = await compressVideoForUpload({
          inputFile: file,
          quality: request.quality,
          onProgress: (p) => {
            if (chat.uploadProgress[tempId] !== undefined) chat.uploadProgress[tempId] = Math.min(49, p)
          },
        })
        if (out.outputFile) {
          upload = out.outputFile
          if (upload !== file && upload.type) {
            type = upload.type
            name = replaceFileExtension(file.name, upload.type)
          }
        }
      } catch (e) {
        console.warn('[chat] web video compression failed, using original', getErrorMessage(e))
        snackbar.notify(t('chat.videoCompressFailed'))
      }
      // Removed (cancelled) while it was being compressed.
      if (!chat.findMessage(tempId)) return
      chat.uploadProgress[tempId] = 50
      if (videoLimitError({ sizeBytes: upload.size }, chat.config)) {
        discardPending(tempId, limitText('chat.videoTooLarge'))
        return
      }
      const m = chat.findMessage(tempId)
      if (m) {
        if (m.file_url?.startsWith('blob:')) URL.revokeObjectURL(m.file_url)
        m.file_url = URL.createObjectURL(upload)
        m.file_size = upload.size
      }
      await chat.sendFile(upload, name, {
        type,
        thumbnailUrl: poster || undefined,
        thumbnailUrlPromise,
        blurHash,
        tempId,
        startProgress: 50,
        caption: request.caption,
        mentions: request.mentions,
        threadRootId: root,
      })
    } catch (e) {
      markFailed(tempId)
      report('video upload', e)
    }
  }

  async function onNativeVideoSend(request: VideoSendRequest): Promise<void> {
    const picked = pendingNativeVideo.value
    pendingNativeVideo.value = null
    if (!picked) return
    const tempId = newLocalMessageId()
    const dropStaged = () => {
      if (picked.staged) void deleteTempFile(picked.path)
    }
    if (!(await materializeDraft())) {
      dropStaged()
      return
    }
    const poster = toDataUrl(picked.thumbnail)
    const thumbnailUrlPromise = poster ? uploadThumbnail(poster) : undefined
    const blurHash = poster ? ((await computeThumbHashFromUrl(poster)) ?? undefined) : undefined
    const root = threadRootId()
    chat.addPendingFile(tempId, picked.src, 'video.mp4', 'video/mp4', {
      thumbnailUrl: poster || undefined,
      blurHash,
      caption: request.caption,
      threadRootId: root,
    })
    chat.uploadProgress[tempId] = 0
    let compressedPath = ''
    const reject = (key: 'chat.videoUnsupported' | 'chat.videoTooLarge') => {
      discardPending(tempId, key === 'chat.videoUnsupported' ? t(key) : limitText(key))
      if (compressedPath) void deleteTempFile(compressedPath)
      dropStaged()
    }
    try {
      let uploadPath = picked.path
      let size = 0
      try {
        const out = await compressVideoForUpload({
          inputPath: picked.path,
          quality: request.quality,
          onProgress: (p) => {
            chat.uploadProgress[tempId] = Math.min(49, p / 2)
          },
        })
        compressedPath = out.outputPath
        uploadPath = out.outputPath || picked.path
        size = out.size
      } catch (e) {
        const code = (e as { code?: unknown })?.code
        console.warn('[chat] native video compression failed', { path: picked.path, quality: request.quality, code })
        if (code === 'INPUT_UNREADABLE') return reject('chat.videoUnsupported')
        snackbar.notify(t('chat.videoCompressFailed'))
      }
      chat.uploadProgress[tempId] = 50
      if (!size) {
        try {
          const { Filesystem } = await import('@capacitor/filesystem')
          size = (await Filesystem.stat({ path: uploadPath })).size
        } catch {
          console.warn('[chat] native video stat failed')
        }
      }
      console.info('[chat] native video upload size check', {
        quality: request.quality,
        picked: picked.path,
        upload: uploadPath,
        size,
        limit: chat.config.maxVideoSizeBytes,
        compressed: !!compressedPath,
      })
      if (size === 0) return reject('chat.videoUnsupported')
      if (videoLimitError({ sizeBytes: size }, chat.config)) {
        console.warn('[chat] native video rejected: too large')
        return reject('chat.videoTooLarge')
      }
      const m = chat.findMessage(tempId)
      if (m) m.file_size = size
      await chat.sendFile(new Blob([]), 'video.mp4', {
        type: 'video/mp4',
        thumbnailUrl: poster || undefined,
        thumbnailUrlPromise,
        blurHash,
        tempId,
        startProgress: 50,
        nativePath: uploadPath,
        nativeSize: size,
        caption: request.caption,
        mentions: request.mentions,
        threadRootId: root,
      })
      if (compressedPath) void deleteTempFile(compressedPath)
      dropStaged()
    } catch (e) {
      markFailed(tempId)
      report('native video upload', e)
    }
  }

  function onNativeVideoCancel(): void {
    const picked = pendingNativeVideo.value
    pendingNativeVideo.value = null
    if (picked?.staged) void deleteTempFile(picked.path)
  }

  // --- retry and cancel from the message list -------------------------------------------

  function onRetry(id: string): void {
    if (voice.hasFailedRecording(id)) void voice.retryUpload(id).catch(() => undefined)
    else if (chat.hasFailedFile(id)) void chat.retryFile(id).catch((e) => report('file upload', e))
    else chat.retry(id)
  }

  function onCancelUpload(id: string): void {
    chat.cancelUpload(id)
  }

  // Something is waiting in the send sheet or the video preview.
  const previewPending = computed(
    () => pendingFiles.value.length > 0 || !!pendingWebVideo.value || !!pendingNativeVideo.value,
  )

  return {
    previewPending,
    pendingFiles,
    pendingWebVideo,
    pendingWebVideoUrl,
    pendingWebVideoPoster,
    pendingNativeVideo,
    showAttachMenu,
    attachMenuAnchor,
    setAttachMenu,
    onAttach,
    onAttachMany,
    onAttachmentSend,
    onWebVideoSend,
    onNativeVideoSend,
    onNativeVideoCancel,
    clearPendingWebVideo,
    onAttachPhoto,
    onAttachVideo,
    onAttachFile,
    removePendingFile,
    cancelPendingFile,
    onRetry,
    onCancelUpload,
  }
}

export type AttachmentSend = ReturnType<typeof useAttachmentSend>

/**
 * Files dropped on a conversation screen go to its attachment flow (folders are
 * refused with a notice); drops are taken while `canDrop` holds, nothing waits
 * in the send sheet and no voice note is being recorded.
 */
export function useAttachmentDrops(attachment: AttachmentSend, canDrop: () => boolean) {
  const { t } = useI18n()
  const snackbar = useSnackbar()
  const voice = useChatVoiceStore()
  return useFileDropZone({
    enabled: () => !isNativePlatform() && canDrop() && !attachment.previewPending.value && !voice.isRecording,
    onDrop: ({ files, folders }: DroppedFiles) => {
      if (folders.length > 0) snackbar.notify(t('chat.dropFolderUnsupported'))
      if (files.length > 0) attachment.onAttachMany(files)
    },
  })
}

// The files of a card being edited: device files uploaded at once (each under the
// sheet's abort controller, so closing the sheet stops them), channel files picked
// without an upload, and the card's own files. Only files of the service's own
// origins are taken in: other members' clients load whatever a card lists.
import { computed, ref, toValue, type MaybeRefOrGetter } from 'vue'
import { uploadFile } from '@/data/uploads/endpoints'
import { mergeListChange } from '@/composables/board/boardMembers'
import { CARD_ATTACHMENTS_MAX } from '@/composables/board/limits'
import { adoptLocalFile, isServiceUrl } from '@/data/downloads'
import { dataUrlToBlob, readNativeFile } from '@/utils/binary'
import { getErrorMessage } from '@/services/errors'
import {
  captureVideoPoster,
  compressImage,
  compressVideoForUpload,
  deleteTempFile,
  probeImageBlob,
} from '@/services/mediaCompression'
import { isPickerCancelled, nextCardFileId, pickFile, pickPhotos, pickVideo } from '@/services/mediaPicker'
import type { CardAttachment } from '@/types/board'
import type { FileListEntry } from '@/types/files'
import { isImageMime, isVideoMime, replaceFileExtension } from '@/utils/timeline/files'

export { CARD_ATTACHMENTS_MAX }

export interface CardFileItem {
  key: string
  name: string
  mimeType: string
  size: number
  /** Set once uploaded or picked. */
  url: string | null
  thumbnailUrl: string | null
  width: number | null
  height: number | null
  blurHash: string | null
  /** An object URL of the local blob while it is shown before its upload. */
  localSrc: string | null
  progress: number
  failed: boolean
}

/** How many of `wanted` files fit beside `count` items (the first ones are kept). */
export function cardFileRoom(count: number, wanted: number): number {
  return Math.max(0, Math.min(wanted, CARD_ATTACHMENTS_MAX - count))
}

/** An attachment of the service's own origins, with the fields a card stores; else null. */
export function acceptedAttachment(a: CardAttachment): CardAttachment | null {
  if (!a || typeof a.url !== 'string' || !isServiceUrl(a.url)) return null
  const thumb = a.thumbnail_url && isServiceUrl(a.thumbnail_url) ? a.thumbnail_url : null
  return { ...a, thumbnail_url: thumb }
}

export type CardFileNotice = 'limit' | 'failed' | 'tooLarge'

export interface CardAttachmentOptions {
  teamId: MaybeRefOrGetter<string>
  /** The largest file the service takes (its /config). */
  maxBytes: MaybeRefOrGetter<number>
  notify: (notice: CardFileNotice) => void
}

/** What a file brings besides its bytes: a picture's size and blur hash, a video's poster. */
type ExtraFacts = Partial<Pick<CardFileItem, 'width' | 'height' | 'blurHash' | 'thumbnailUrl'>>

function pendingItem(key: string, name: string, mimeType: string, size: number): CardFileItem {
  return {
    key,
    name,
    mimeType,
    size,
    url: null,
    thumbnailUrl: null,
    width: null,
    height: null,
    blurHash: null,
    localSrc: null,
    progress: 0,
    failed: false,
  }
}

function uploaded(a: CardAttachment): CardFileItem {
  return {
    key: nextCardFileId(),
    name: a.name,
    mimeType: a.mime_type,
    size: a.size,
    url: a.url,
    thumbnailUrl: a.thumbnail_url ?? null,
    width: a.width ?? null,
    height: a.height ?? null,
    blurHash: a.blur_hash ?? null,
    localSrc: null,
    progress: 100,
    failed: false,
  }
}

export function useCardAttachments(options: CardAttachmentOptions) {
  const items = ref<CardFileItem[]>([])
  const baseline = ref<string[]>([])
  let controller = new AbortController()
  // Per item, so that removing one stops its upload; each follows the shared controller.
  const running = new Map<string, AbortController>()

  const uploading = computed(() => items.value.some((i) => !i.url && !i.failed))
  const full = computed(() => items.value.length >= CARD_ATTACHMENTS_MAX)
  const dirty = computed(() => items.value.map((i) => i.url ?? '').join('\n') !== baseline.value.join('\n'))
  const failed = computed(() => items.value.some((i) => i.failed))
  /** Changed, every upload done and none failed: the card can take the list. */
  const saveable = computed(() => dirty.value && !uploading.value && !failed.value)

  function release(item: CardFileItem): void {
    if (item.localSrc) URL.revokeObjectURL(item.localSrc)
  }

  function room(wanted: number): number {
    const fit = cardFileRoom(items.value.length, wanted)
    if (wanted > fit) options.notify('limit')
    return fit
  }

  /**
   * Takes the card's list. Files still uploading (or failed) stay after it: a save
   * that finished while another file was on its way must not drop that file.
   */
  function seed(attachments: readonly CardAttachment[]): void {
    const unsent = items.value.filter((i) => !i.url)
    for (const item of items.value) if (item.url) release(item)
    const list = attachments.flatMap((a) => {
      const ok = acceptedAttachment(a)
      return ok ? [uploaded(ok)] : []
    })
    baseline.value = list.map((i) => i.url ?? '')
    items.value = [...list, ...unsent]
  }

  function reset(): void {
    controller.abort()
    controller = new AbortController()
    running.clear()
    for (const item of items.value) release(item)
    items.value = []
    baseline.value = []
  }

  function remove(key: string): void {
    running.get(key)?.abort()
    running.delete(key)
    const item = items.value.find((i) => i.key === key)
    if (item) release(item)
    items.value = items.value.filter((i) => i.key !== key)
  }

  function patch(key: string, change: Partial<CardFileItem>): void {
    items.value = items.value.map((i) => (i.key === key ? { ...i, ...change } : i))
  }

  /** A video's poster (a JPEG data URL) uploaded beside it; null when that fails. */
  async function uploadPoster(dataUrl: string, signal: AbortSignal): Promise<string | null> {
    if (!dataUrl.startsWith('data:')) return null
    try {
      const blob = dataUrlToBlob(dataUrl)
      const type = blob.type || 'image/jpeg'
      const reply = await uploadFile(toValue(options.teamId), blob, 'thumbnail.jpg', type, undefined, signal)
      if (!reply?.url) throw new Error('the upload answered no address')
      void adoptLocalFile(reply.url, blob, { name: 'thumbnail.jpg', mimeType: type, kind: 'thumbnail' })
      return reply.url
    } catch (e) {
      if (!signal.aborted) console.warn('card poster upload failed, going without one', getErrorMessage(e))
      return null
    }
  }

  async function upload(
    key: string,
    blob: Blob,
    name: string,
    mimeType: string,
    facts: Promise<ExtraFacts> = Promise.resolve({}),
  ): Promise<void> {
    const mine = new AbortController()
    const shared = controller.signal
    const follow = () => mine.abort()
    shared.addEventListener('abort', follow, { once: true })
    running.set(key, mine)
    const live = () => !mine.signal.aborted && items.value.some((i) => i.key === key)
    try {
      const reply = await uploadFile(
        toValue(options.teamId),
        blob,
        name,
        mimeType,
        (percent) => {
          if (live()) patch(key, { progress: Math.min(99, Math.round(percent)) })
        },
        mine.signal,
      )
      if (!live()) return
      if (!reply?.url) throw new Error('the upload answered no address')
      void adoptLocalFile(reply.url, blob, { name, mimeType, kind: 'file' })
      const extra = await facts
      if (!live()) return
      patch(key, {
        ...extra,
        url: reply.url,
        size: reply.size ?? blob.size,
        mimeType: reply.mime_type || mimeType,
        progress: 100,
      })
    } catch (e) {
      if (!live()) return
      console.warn('card attachment upload failed', getErrorMessage(e))
      patch(key, { failed: true })
      options.notify('failed')
    } finally {
      shared.removeEventListener('abort', follow)
      if (running.get(key) === mine) running.delete(key)
    }
  }

  /** The facts of a device file: read while it uploads, merged once it has. */
  function factsOf(key: string, original: File, blob: Blob, mimeType: string): Promise<ExtraFacts> {
    if (isImageMime(mimeType))
      return probeImageBlob(blob).then((p) => ({
        width: p.width ?? null,
        height: p.height ?? null,
        blurHash: p.blurHash ?? null,
      }))
    if (!isVideoMime(mimeType)) return Promise.resolve({})
    // The poster is the clip's first frame as chosen, before any processing.
    return captureVideoPoster(original).then(
      async (poster) => ({ thumbnailUrl: await uploadPoster(poster, running.get(key)?.signal ?? controller.signal) }),
      (e: unknown) => {
        console.warn('could not read a poster frame from the clip', getErrorMessage(e))
        return {}
      },
    )
  }

  async function prepare(key: string, file: File): Promise<void> {
    let blob: Blob = file
    let name = file.name
    let mimeType = file.type || 'application/octet-stream'
    if (isImageMime(mimeType)) {
      const smaller = await compressImage(file).catch(() => file)
      if (smaller !== file && smaller.type) {
        blob = smaller
        mimeType = smaller.type
        name = replaceFileExtension(name, mimeType)
      }
    }
    if (!items.value.some((i) => i.key === key)) return
    const preview = isImageMime(mimeType) || isVideoMime(mimeType) ? URL.createObjectURL(blob) : null
    patch(key, { name, mimeType, size: blob.size, localSrc: preview })
    await upload(key, blob, name, mimeType, factsOf(key, file, blob, mimeType))
  }

  /** Adds device files: those over the service's limit are refused before any work. */
  function addFiles(files: readonly File[]): Promise<void> {
    const limit = toValue(options.maxBytes)
    const fitting = files.filter((f) => f.size <= limit)
    if (fitting.length < files.length) options.notify('tooLarge')
    const kept = fitting.slice(0, room(fitting.length))
    const keys = kept.map((file) => {
      const key = nextCardFileId()
      items.value = [...items.value, pendingItem(key, file.name, file.type || 'application/octet-stream', file.size)]
      return key
    })
    return Promise.all(kept.map((file, i) => prepare(keys[i]!, file))).then(() => undefined)
  }

  // --- the mobile pickers (the sheet's add menu in the native app) ------------------------
  // A cancelled picker ends quietly; other failures reach the sheet.

  async function quietly<T>(pick: () => Promise<T>): Promise<T | null> {
    try {
      return await pick()
    } catch (e) {
      if (isPickerCancelled(e)) return null
      throw e
    }
  }

  async function addPhotos(): Promise<void> {
    const photos = await quietly(() => pickPhotos(CARD_ATTACHMENTS_MAX))
    if (photos?.length) await addFiles(photos)
  }

  async function addDocument(): Promise<void> {
    const file = await quietly(() => pickFile())
    if (file) await addFiles([file])
  }

  async function addVideo(): Promise<void> {
    if (room(1) === 0) return
    const picked = await quietly(() => pickVideo())
    if (!picked) return
    try {
      const out = await compressVideoForUpload({ inputPath: picked.path, quality: 'medium' })
      const mimeType = out.mimeType || 'video/mp4'
      const blob = out.outputFile ?? (await readNativeFile(out.outputPath, mimeType))
      const key = nextCardFileId()
      items.value = [...items.value, pendingItem(key, 'video.mp4', mimeType, out.size || blob.size)]
      const poster = !picked.thumbnail
        ? ''
        : picked.thumbnail.startsWith('data:')
          ? picked.thumbnail
          : `data:image/jpeg;base64,${picked.thumbnail}`
      const facts = (async (): Promise<ExtraFacts> => ({
        width: out.width || null,
        height: out.height || null,
        thumbnailUrl: poster ? await uploadPoster(poster, controller.signal) : null,
      }))()
      await upload(key, blob, 'video.mp4', mimeType, facts)
      if (out.outputPath && out.outputPath !== picked.path) void deleteTempFile(out.outputPath)
    } finally {
      if (picked.staged) void deleteTempFile(picked.path)
    }
  }

  /** Adds files already shared in a channel of the team: nothing is uploaded. */
  function addExisting(files: readonly FileListEntry[]): void {
    const accepted = files.filter((f) => isServiceUrl(f.file_url))
    const kept = accepted.slice(0, room(accepted.length))
    items.value = [
      ...items.value,
      ...kept.map((f) =>
        uploaded({
          url: f.file_url,
          name: f.file_name,
          size: f.file_size,
          mime_type: f.file_mime_type,
          thumbnail_url: f.file_thumbnail_url ?? null,
        }),
      ),
    ]
  }

  /**
   * The files to send. Given the list the card holds now, only this user's own
   * additions and removals since the list was seeded are applied to it, so a file
   * another member added or removed meanwhile is not silently undone.
   */
  function toInput(current?: readonly CardAttachment[]): CardAttachment[] {
    const mine = items.value.flatMap((i) =>
      i.url
        ? [
            {
              url: i.url,
              name: i.name,
              size: i.size,
              mime_type: i.mimeType,
              thumbnail_url: i.thumbnailUrl,
              width: i.width,
              height: i.height,
              blur_hash: i.blurHash,
            },
          ]
        : [],
    )
    if (!current) return mine
    const byUrl = new Map([...current, ...mine].map((a) => [a.url, a]))
    return mergeListChange(
      baseline.value,
      mine.map((a) => a.url),
      current.map((a) => a.url),
    ).map((url) => byUrl.get(url)!)
  }

  return {
    items,
    uploading,
    full,
    dirty,
    failed,
    saveable,
    seed,
    reset,
    remove,
    addFiles,
    addPhotos,
    addDocument,
    addVideo,
    addExisting,
    toInput,
  }
}

/** The files stored under the team (their address names it): what the channel-file picker offers. */
export function filesOfTeam(files: readonly FileListEntry[], teamId: string): FileListEntry[] {
  const mark = `/teams/${teamId}/`
  return teamId ? files.filter((f) => f.file_url.includes(mark)) : []
}

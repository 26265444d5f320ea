// What the user can do with a file shown in a message: keep a copy in their
// downloads, install an Android package, take an image pasted from the
// clipboard. One save and one install per file at a time, page-wide.
import { reactive } from 'vue'
import { useI18n } from 'vue-i18n'
import { saveFileToUser, stripUrlQuery } from '@/data/downloads'
import { installApkFromUrl } from '@/data/files/apkInstall'
import { getErrorMessage, isNetworkError } from '@/services/errors'
import { useSnackbar } from '@/composables/snackbar'
import { APK_MIME_TYPE, getImageExtension, type FileDescriptor } from '@/utils/timeline/files'
import { withoutBidiControls } from '@/utils/fileNames'

const saving = reactive(new Set<string>())
const installing = reactive(new Set<string>())

export function isSaveInProgress(url: string | null | undefined): boolean {
  return !!url && saving.has(stripUrlQuery(url))
}

export function isApkInstallInProgress(url: string | null | undefined): boolean {
  return !!url && installing.has(stripUrlQuery(url))
}

export function useSaveToDevice() {
  const { t } = useI18n()
  const { notify } = useSnackbar()

  async function save(file: FileDescriptor): Promise<void> {
    const key = stripUrlQuery(file.url)
    if (saving.has(key)) return
    saving.add(key)
    try {
      const result = await saveFileToUser(
        file.url,
        file.name || 'file',
        file.mimeType || 'application/octet-stream',
        t('chat.downloadToDevice'),
        file.size,
      )
      const location = result.location ?? withoutBidiControls(file.name)
      if (result.status === 'saved') notify(t('chat.savedToDownloads', { location }), 'success')
      else if (result.status === 'exists') notify(t('chat.alreadySavedToDownloads', { location }))
    } catch (e) {
      console.warn('[file-save] save failed', getErrorMessage(e))
      notify(t(isNetworkError(e) ? 'errors.offline' : 'chat.saveFailed'), 'error')
    } finally {
      saving.delete(key)
    }
  }

  return { save }
}

function errorCode(e: unknown): string {
  return typeof e === 'object' && e !== null && 'code' in e ? String((e as { code: unknown }).code) : ''
}

export function useApkInstall() {
  const { t } = useI18n()
  const { notify } = useSnackbar()

  async function install(file: FileDescriptor): Promise<void> {
    const key = stripUrlQuery(file.url)
    if (installing.has(key)) return
    installing.add(key)
    try {
      await installApkFromUrl(file.url, file.name, file.mimeType || APK_MIME_TYPE, file.size)
    } catch (e) {
      console.warn('[apk-install] install failed', getErrorMessage(e))
      const text = isNetworkError(e)
        ? 'errors.offline'
        : errorCode(e) === 'INSTALL_SOURCE_DENIED'
          ? 'chat.installPermissionNeeded'
          : 'chat.installFailed'
      notify(t(text), 'error')
    } finally {
      installing.delete(key)
    }
  }

  return { install }
}

/** An image pasted without text, renamed "pasted-<ms>.<ext>"; null otherwise. */
export function getPastedImageFile(event: ClipboardEvent): File | null {
  const data = event.clipboardData
  if (!data) return null
  if (data.getData('text/plain').trim() !== '') return null
  const candidates: File[] = [...Array.from(data.files ?? [])]
  for (const item of Array.from(data.items ?? [])) {
    if (item.kind !== 'file') continue
    const file = item.getAsFile()
    if (file) candidates.push(file)
  }
  const image = candidates.find((f) => f.type.startsWith('image/'))
  if (!image) return null
  return new File([image], `pasted-${Date.now()}.${getImageExtension(image.type)}`, { type: image.type })
}

// Multipart uploads of files, avatars and voice notes. With a progress callback the
// upload goes through the progress-reporting uploader (which also takes an abort
// signal); without, through the REST client's plain raw POST.
import { postMultipartWithProgress, uploadPath, type PercentCallback, type UploadedFile } from '@/data/uploads/client'
import { apiPostRaw } from '@/services/api'

function post<T>(path: string, form: FormData, onProgress?: PercentCallback, signal?: AbortSignal): Promise<T | null> {
  return onProgress ? postMultipartWithProgress<T>(path, form, onProgress, signal) : apiPostRaw<T>(path, form)
}

export async function uploadFile(
  t: string,
  file: Blob,
  fileName: string,
  mimeType?: string,
  onProgress?: PercentCallback,
  signal?: AbortSignal,
) {
  const form = new FormData()
  form.append('file', file, fileName)
  if (mimeType) form.append('mime_type', mimeType)
  return post<UploadedFile>(uploadPath(t, '/file'), form, onProgress, signal)
}

export async function uploadAvatarImage(t: string, file: Blob, fileName: string, mimeType: string) {
  const form = new FormData()
  form.append('file', file, fileName)
  form.append('mime_type', mimeType)
  return apiPostRaw<{ url: string }>(uploadPath(t, '/avatar'), form)
}

export async function uploadVoiceFile(
  t: string,
  file: Blob,
  durationSeconds: number,
  onProgress?: PercentCallback,
  signal?: AbortSignal,
  options: { fileName?: string } = {},
) {
  const form = new FormData()
  form.append('file', file, options.fileName ?? 'recording.opus')
  form.append('duration', String(durationSeconds))
  return post<{ url: string; duration: number }>(uploadPath(t, '/voice'), form, onProgress, signal)
}

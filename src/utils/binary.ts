// Small binary helpers shared by the upload and media code: base64, data URLs,
// Blobs, and reading a file of the mobile runtime by its native path.

export const BASE64_SLICE_BYTES = 32768

/** RFC 4648 base64 with padding; built in slices so large files do not overflow the argument list. */
export function bytesToBase64(bytes: Uint8Array): string {
  let binary = ''
  for (let i = 0; i < bytes.length; i += BASE64_SLICE_BYTES) {
    binary += String.fromCharCode(...bytes.subarray(i, i + BASE64_SLICE_BYTES))
  }
  return btoa(binary)
}

export function base64ToBytes(base64: string): Uint8Array {
  const binary = atob(base64)
  const out = new Uint8Array(binary.length)
  for (let i = 0; i < binary.length; i++) out[i] = binary.charCodeAt(i)
  return out
}

const PASS_THROUGH = /^(data:|http:|https:|file:|blob:)/i

/** A displayable URL from base64 text; texts that already are URLs stay as they are. */
export function toDataUrl(text: string, mimeType = 'image/jpeg'): string | undefined {
  if (text === '') return undefined
  if (PASS_THROUGH.test(text)) return text
  return `data:${mimeType};base64,${text}`
}

export function base64ToBlob(base64: string, mimeType = 'application/octet-stream'): Blob {
  return new Blob([base64ToBytes(base64) as Uint8Array<ArrayBuffer>], { type: mimeType })
}

export function dataUrlToBlob(dataUrl: string): Blob {
  const parts = dataUrl.split(',')
  if (parts.length !== 2) throw new Error('Invalid data URL')
  const [head, body] = parts
  const colon = head.indexOf(':')
  const semi = colon < 0 ? -1 : head.indexOf(';', colon + 1)
  const type = colon >= 0 && semi > colon ? head.slice(colon + 1, semi) : ''
  return base64ToBlob(body, type === '' ? 'application/octet-stream' : type)
}

/** What `readNativeFile` needs of the mobile runtime (the file-source conversion and the file-system plugin). */
export interface NativeFileAccess {
  convertFileSrc(path: string): string
  readFile(path: string): Promise<{ data: string | Blob }>
}

async function loadNativeFileAccess(): Promise<NativeFileAccess> {
  const [{ Capacitor }, { Filesystem }] = await Promise.all([
    import('@capacitor/core'),
    import('@capacitor/filesystem'),
  ])
  return {
    convertFileSrc: (path) => Capacitor.convertFileSrc(path),
    readFile: (path) => Filesystem.readFile({ path }),
  }
}

/** Reads a mobile file by its native path: through the web view first, the file-system plugin second. */
export async function readNativeFile(path: string, mimeType?: string, access?: NativeFileAccess): Promise<Blob> {
  const native = access ?? (await loadNativeFileAccess())
  try {
    const res = await fetch(native.convertFileSrc(path))
    if (res.ok || res.status === 0) {
      const blob = await res.blob()
      return blob.type === '' && mimeType ? new Blob([blob], { type: mimeType }) : blob
    }
  } catch (e) {
    console.warn('[native-file] fetch native file failed, falling back to Filesystem', e)
  }
  let data: string | Blob
  try {
    ;({ data } = await native.readFile(path))
  } catch (e) {
    throw new Error(`could not read native file at ${path}`, { cause: e })
  }
  if (typeof data !== 'string') throw new Error('unexpected file data type')
  return base64ToBlob(data, mimeType ?? '')
}

// The text shown for a file previewed as text: at most its first 512 KiB,
// decoded as UTF-8 with invalid sequences replaced.
export const TEXT_PREVIEW_LIMIT_BYTES = 524_288

export interface TextPreview {
  text: string
  truncated: boolean
}

export function decodeTextPreview(bytes: Uint8Array): TextPreview {
  const truncated = bytes.byteLength > TEXT_PREVIEW_LIMIT_BYTES
  const head = truncated ? bytes.subarray(0, TEXT_PREVIEW_LIMIT_BYTES) : bytes
  // `stream` keeps a sequence cut at the limit from turning into a stray replacement character.
  const text = new TextDecoder('utf-8', { fatal: false }).decode(head, { stream: truncated })
  return { text, truncated }
}

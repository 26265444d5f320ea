// The one rule for the extension of a file name that may end up in a path, a
// save dialog or a picker: from the last "." on, a dot and 1 to 15 ASCII
// letters or digits. Names come from other people, so anything else (a
// separator, "..", control characters) is never taken as an extension.
const EXTENSION = /^\.[A-Za-z0-9]{1,15}$/

/**
 * The extension of a name (".png"), or null. A name whose only dot is its first
 * character (".bashrc") has an extension only when `leadingDot` allows it.
 */
export function fileExtension(name: string, options: { leadingDot?: boolean } = {}): string | null {
  const dot = name.lastIndexOf('.')
  if (dot < 0 || (dot === 0 && !options.leadingDot)) return null
  const ext = name.slice(dot)
  return EXTENSION.test(ext) ? ext : null
}

// Embedding, override, isolate and mark controls. In a file name they serve only
// to disguise it: "photo" + U+202E + "gpj.exe" shows as "photoexe.jpg".
const BIDI_CONTROLS = /[\u200E\u200F\u202A-\u202E\u2066-\u2069]/g

/** The name without bidirectional controls, as it is shown and suggested for saving. */
export function withoutBidiControls(name: string): string {
  return name.replace(BIDI_CONTROLS, '')
}

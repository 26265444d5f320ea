// The Khmer faces of the style sheet, loaded ahead of the first render.
//
// Khmer text laid out before its web font has arrived can stay drawn in the
// fallback (empty boxes, as no Khmer font is installed on most desktops) even
// after the face loads: Chromium does not always shape it again. Loading the
// four Khmer weights before the app mounts avoids that; Khmer names and
// messages can appear in every interface language, so they are loaded always.
// They are small (about 96 KB together) and come from the app's own files.

export const KHMER_FONT_WEIGHTS = [400, 500, 600, 700] as const

/** Resolves once the faces are loaded, or failed, or after `timeoutMs`. */
export async function loadKhmerFonts(timeoutMs = 3000): Promise<void> {
  if (typeof document === 'undefined' || typeof document.fonts?.load !== 'function') return
  const loads = Promise.all(
    KHMER_FONT_WEIGHTS.map((weight) => document.fonts.load(`${weight} 16px "Noto Sans Khmer"`, 'ក')),
  ).then(
    () => undefined,
    () => undefined,
  )
  let timer: ReturnType<typeof setTimeout> | undefined
  const timeout = new Promise<void>((resolve) => {
    timer = setTimeout(resolve, timeoutMs)
  })
  await Promise.race([loads, timeout])
  clearTimeout(timer)
}

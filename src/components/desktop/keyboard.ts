// Ctrl+B (Meta+B on a Mac keyboard) toggles the sidebar, except while typing.

function isEditable(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false
  if (target.closest('input, textarea')) return true
  return target.closest('[contenteditable="true"]') !== null
}

export function isSidebarToggleKey(e: KeyboardEvent): boolean {
  if (!(e.ctrlKey || e.metaKey) || e.altKey) return false
  if (e.key.toLowerCase() !== 'b') return false
  return !isEditable(e.target)
}

// The state of the message-actions menu: which message, where it is anchored,
// the text selected in it, and which view ("menu" or the reaction users).
import { computed, nextTick, shallowRef } from 'vue'
import type { Message } from '@/types/message'

export type ContextMenuView = 'menu' | 'reactions'

export interface ContextMenuRequest {
  messageId: string
  anchor?: HTMLElement | null
  point?: { x: number; y: number } | null
  selection?: string
}

export interface ContextMenuState {
  visible: boolean
  messageId: string
  anchor: HTMLElement | null
  point: { x: number; y: number } | null
  selection: string
  view: ContextMenuView
}

const CLOSED: ContextMenuState = Object.freeze({
  visible: false,
  messageId: '',
  anchor: null,
  point: null,
  selection: '',
  view: 'menu',
})

export function useContextMenuState(findMessage: (id: string) => Message | undefined | null) {
  const contextMenu = shallowRef<ContextMenuState>(CLOSED)
  const contextMessage = computed(() =>
    contextMenu.value.messageId ? (findMessage(contextMenu.value.messageId) ?? null) : null,
  )
  let opening = 0

  function show(request: ContextMenuRequest, view: ContextMenuView): void {
    contextMenu.value = {
      visible: true,
      messageId: request.messageId,
      anchor: request.anchor ?? null,
      point: request.point ?? null,
      selection: request.selection ?? '',
      view,
    }
  }

  /** A menu already showing is hidden first and made anew at its new anchor after the next render. */
  function openContextMenu(request: ContextMenuRequest, view: ContextMenuView = 'menu'): void {
    const ticket = ++opening
    if (!contextMenu.value.visible) return show(request, view)
    contextMenu.value = { ...contextMenu.value, visible: false }
    void nextTick(() => {
      if (ticket === opening) show(request, view)
    })
  }

  function closeContextMenu(): void {
    opening++
    contextMenu.value = CLOSED
  }

  function openReactionUsers(request: ContextMenuRequest): void {
    openContextMenu(request, 'reactions')
  }

  return { contextMenu, contextMessage, openContextMenu, closeContextMenu, openReactionUsers }
}

// Where a dropdown menu goes relative to its anchor, as pure geometry.
import { MENU_GAP_PX, SCREEN_MARGIN_PX } from './constants'

export type MenuPlacement = 'top' | 'bottom'
export type MenuAlign = 'start' | 'center' | 'end'

export interface Insets {
  top: number
  right: number
  bottom: number
  left: number
}

export interface AnchorRect {
  top: number
  right: number
  bottom: number
  left: number
}

export interface MenuGeometryInput {
  viewport: { width: number; height: number }
  insets: Insets
  menu: { width: number; height: number }
  /** Null: the menu opens from the bottom left of the screen. */
  anchor: AnchorRect | null
  placement: MenuPlacement
  align: MenuAlign
}

export interface MenuPosition {
  top: number
  left: number
  placedAbove: boolean
  /** Transform origin: the anchor's centre, at the menu's edge that faces it. */
  originX: number
  originY: 'top' | 'bottom'
}

/** Size assumed before the menu has been measured. */
export const UNMEASURED_MENU = { width: 200, height: 160 } as const

function clamp(value: number, min: number, max: number): number {
  // A menu larger than the room keeps its start edge on screen.
  return Math.max(min, Math.min(value, max))
}

export function computeMenuPosition(input: MenuGeometryInput): MenuPosition {
  const { viewport, insets, menu, placement, align } = input
  const anchor = input.anchor ?? { left: 0, right: 0, top: viewport.height, bottom: viewport.height }

  const minTop = insets.top + SCREEN_MARGIN_PX
  const maxBottom = viewport.height - insets.bottom - SCREEN_MARGIN_PX
  const above = anchor.top - menu.height - MENU_GAP_PX
  const below = anchor.bottom + MENU_GAP_PX
  const fitsAbove = above >= minTop
  const fitsBelow = below + menu.height <= maxBottom
  const placedAbove = placement === 'top' ? fitsAbove || !fitsBelow : !fitsBelow && fitsAbove

  const top = clamp(placedAbove ? above : below, minTop, maxBottom - menu.height)

  const anchorWidth = anchor.right - anchor.left
  const wanted =
    align === 'end'
      ? anchor.right - menu.width
      : align === 'center'
        ? anchor.left + anchorWidth / 2 - menu.width / 2
        : anchor.left
  const minLeft = insets.left + SCREEN_MARGIN_PX
  const maxLeft = viewport.width - insets.right - SCREEN_MARGIN_PX - menu.width
  const left = clamp(wanted, minLeft, maxLeft)

  const originX = Math.max(0, Math.min(anchor.left + anchorWidth / 2 - left, menu.width))
  return { top, left, placedAbove, originX, originY: placedAbove ? 'bottom' : 'top' }
}

// Numbers the kit's controls share with the screens that use them.

/** Counts above this show as "99+". */
export const BADGE_CAP = 99
/** A sheet dragged down further than this closes when released. */
export const SHEET_DISMISS_DRAG_PX = 120
/** Indicator offset that arms a pull-to-refresh. */
export const PULL_REFRESH_THRESHOLD_PX = 64
/** The pull's rubber band: the offset approaches this as the finger goes on. */
export const PULL_REFRESH_RESISTANCE_PX = 180
/** A refresh keeps its spinner at least this long, so it does not flicker. */
export const PULL_REFRESH_MIN_MS = 450
/** Settling the pull indicator away. */
export const PULL_REFRESH_SETTLE_MS = 200
/** Movement past which a held row starts dragging. */
export const REORDER_DRAG_SLOP_PX = 8
/** Between a dropdown menu and its anchor. */
export const MENU_GAP_PX = 6
/** Menus keep this far inside the screen. */
export const SCREEN_MARGIN_PX = 8
/** Touch travel before a pull or a swipe counts as one. */
export const GESTURE_SLOP_PX = 8

export { SNACKBAR_DEFAULT_MS } from '@/stores/snackbar'

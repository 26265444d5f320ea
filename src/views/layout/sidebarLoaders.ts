// The chunks of the wide layout's sidebar screens that a signed-in start does not
// show first, shared by the sidebar's async components and the start-up's preload.

/**
 * What the wide layout's sidebar shows only once chosen: the other tabs' lists
 * and the account. The first screen (rail and channel list) does not wait on them.
 */
export const SIDEBAR_SCREENS = {
  directMessages: () => import('@/views/dm/DirectMessageView.vue'),
  inbox: () => import('@/views/inbox/InboxView.vue'),
  boards: () => import('@/views/board/BoardsView.vue'),
  account: () => import('@/views/account/AccountView.vue'),
} as const

/** Loads the sidebar's later screens ahead of their first use (after the first paint). */
export function preloadSidebarScreens(): Promise<unknown> {
  return Promise.all(Object.values(SIDEBAR_SCREENS).map((load) => load()))
}

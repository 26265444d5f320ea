// The pieces of the root that the sign-in page does not show, as chunk loaders
// shared by the root's async components and the start-up's preload.

/** The signed-in layouts: the desktop shell and the phone layout's stacks. */
export const SIGNED_IN_LAYOUT = {
  desktopShell: () => import('@/components/desktop/DesktopShell.vue'),
  chatStack: () => import('@/components/navigation/ChatStack.vue'),
  settingsStack: () => import('@/components/navigation/SettingsStack.vue'),
} as const

/** The page-wide overlays, hidden until something shows them. */
export const PAGE_OVERLAYS = {
  messageAlert: () => import('@/components/layout/MessageAlert.vue'),
  callOverlay: () => import('@/components/call/CallOverlay.vue'),
  updatePrompt: () => import('@/components/layout/UpdatePrompt.vue'),
} as const

/** Starts loading the signed-in layout, so that it is parsed by the time it is shown. */
export function preloadSignedInLayout(wide: boolean): Promise<unknown> {
  const pieces = wide ? [SIGNED_IN_LAYOUT.desktopShell] : [SIGNED_IN_LAYOUT.chatStack, SIGNED_IN_LAYOUT.settingsStack]
  return Promise.all(pieces.map((load) => load()))
}

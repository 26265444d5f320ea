// The pieces of the root that the sign-in page does not show, as chunk loaders
// shared by the root's async components and the start-up's preload.
import { defineAsyncComponent, type Component } from 'vue'

/** The signed-in layouts: the desktop shell and the phone layout's stacks. */
export const SIGNED_IN_LAYOUT = {
  desktopShell: () => import('@/views/layout/DesktopShell.vue'),
  chatStack: () => import('@/views/layout/ChatStack.vue'),
  settingsStack: () => import('@/views/layout/SettingsStack.vue'),
} as const

/** The page-wide overlays, hidden until something shows them. */
export const PAGE_OVERLAYS = {
  messageAlert: () => import('@/components/layout/MessageAlert.vue'),
  callOverlay: () => import('@/components/call/CallOverlay.vue'),
  updatePrompt: () => import('@/components/layout/UpdatePrompt.vue'),
} as const

type AsyncWrapper = Component & { __asyncLoader?: () => Promise<unknown> }

/** The root's async components of the signed-in layouts. */
export const SIGNED_IN_COMPONENTS = {
  desktopShell: defineAsyncComponent(SIGNED_IN_LAYOUT.desktopShell) as AsyncWrapper,
  chatStack: defineAsyncComponent(SIGNED_IN_LAYOUT.chatStack) as AsyncWrapper,
  settingsStack: defineAsyncComponent(SIGNED_IN_LAYOUT.settingsStack) as AsyncWrapper,
}

/**
 * Starts loading the signed-in layout, so that it is parsed by the time it is
 * shown. Loaded through the async components themselves: one that has loaded
 * renders its layout in the root's first render, where one loaded only as a
 * chunk would render empty first and the layout a task later.
 */
export function preloadSignedInLayout(wide: boolean): Promise<unknown> {
  const { desktopShell, chatStack, settingsStack } = SIGNED_IN_COMPONENTS
  const pieces = wide ? [desktopShell] : [chatStack, settingsStack]
  return Promise.all(pieces.map((piece) => piece.__asyncLoader?.()))
}

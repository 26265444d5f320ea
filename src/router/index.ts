// The route table and the router: the sign-in guard first, then the stack
// guard of the phone layout. Screens that are not built yet are routes to a
// placeholder named after them. The root installs `router` only after the auth
// store's loadSession, so that the first navigation's guard sees the stored session.
import { createRouter, createWebHistory, type RouteRecordRaw, type Router, type RouterHistory } from 'vue-router'
import { matchesWideLayout } from '@/services/platform'
import { rememberLoginRedirect, useAuthStore } from '@/stores/auth'
import LoginView from '@/views/LoginView.vue'
import PlaceholderView from '@/views/PlaceholderView.vue'
import ChatView from '@/views/chat/ChatView.vue'
import { CHAT_ROUTE, DIRECT_DRAFT_ROUTE, MEMBER_ROUTE, THREAD_ROUTE, isProtectedPath } from './graph'
import { createStackAdapters, installStackGuard } from './stacks'

export * from './backButton'
export * from './graph'
export * from './paths'
export * from './stacks'

function placeholder(path: string, screen: string): RouteRecordRaw {
  return { path, component: PlaceholderView, props: { screen } }
}

export const routes: RouteRecordRaw[] = [
  { path: '/', component: LoginView },
  placeholder('/home', 'HomeView'),
  placeholder('/dm', 'DirectMessageView'),
  placeholder('/dm/search', 'SearchDirectMessageView'),
  placeholder('/dm/hidden', 'HiddenDirectMessagesView'),
  { path: DIRECT_DRAFT_ROUTE, component: ChatView },
  placeholder('/inbox', 'InboxView'),
  placeholder('/search', 'SearchView'),
  { path: CHAT_ROUTE, component: ChatView },
  placeholder(THREAD_ROUTE, 'ThreadView'),
  placeholder('/account', 'AccountView'),
  placeholder('/account/photo', 'ProfilePhotoView'),
  placeholder('/settings', 'SettingsView'),
  placeholder('/settings/members', 'MembersView'),
  placeholder(MEMBER_ROUTE, 'MemberDetailsView'),
  placeholder('/settings/devices', 'DevicesView'),
  placeholder('/files', 'FilesView'),
  placeholder('/board', 'BoardsView'),
  placeholder('/board/:boardId', 'BoardView'),
  // An unknown address goes to the start page (home when signed in) rather than a blank page.
  { path: '/:unknown(.*)*', redirect: '/' },
]

/** Keeps signed-out users on the sign-in page (remembering where they were going) and signed-in ones off it. */
export function installSignInGuard(router: Router): () => void {
  return router.beforeEach((to) => {
    const auth = useAuthStore()
    if (!auth.isLoggedIn && isProtectedPath(to.path)) {
      rememberLoginRedirect(to.fullPath)
      return { path: '/' }
    }
    if (auth.isLoggedIn && to.path === '/') return { path: '/home' }
    return true
  })
}

export function createAppRouter(history: RouterHistory = createWebHistory()): Router {
  const router = createRouter({ history, routes })
  installSignInGuard(router)
  installStackGuard(router, createStackAdapters, () => !matchesWideLayout())
  return router
}

export const router: Router = createAppRouter()

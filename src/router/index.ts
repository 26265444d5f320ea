// The route table and the router: the sign-in guard first, then the stack
// guard of the phone layout. The root installs `router` only after the auth
// store's loadSession, so that the first navigation's guard sees the stored session.
import { createRouter, createWebHistory, type RouteRecordRaw, type Router, type RouterHistory } from 'vue-router'
import { matchesWideLayout } from '@/services/platform'
import { rememberLoginRedirect, useAuthStore } from '@/stores/auth'
import LoginView from '@/views/LoginView.vue'
import BoardView from '@/views/board/BoardView.vue'
import BoardsView from '@/views/board/BoardsView.vue'
import AccountView from '@/views/account/AccountView.vue'
import ChatView from '@/views/chat/ChatView.vue'
import DevicesView from '@/views/settings/DevicesView.vue'
import DirectMessageView from '@/views/dm/DirectMessageView.vue'
import FilesView from '@/views/files/FilesView.vue'
import HiddenDirectMessagesView from '@/views/dm/HiddenDirectMessagesView.vue'
import HomeView from '@/views/home/HomeView.vue'
import InboxView from '@/views/inbox/InboxView.vue'
import MemberDetailsView from '@/views/settings/MemberDetailsView.vue'
import MembersView from '@/views/settings/MembersView.vue'
import SearchDirectMessageView from '@/views/search/SearchDirectMessageView.vue'
import SearchView from '@/views/search/SearchView.vue'
import SettingsView from '@/views/settings/SettingsView.vue'
import ThreadView from '@/views/thread/ThreadView.vue'
import { CHAT_ROUTE, DIRECT_DRAFT_ROUTE, MEMBER_ROUTE, THREAD_ROUTE, isProtectedPath } from './graph'
import { createStackAdapters, installStackGuard } from './stacks'

export * from './backButton'
export * from './graph'
export * from './paths'
export * from './stacks'

export const routes: RouteRecordRaw[] = [
  { path: '/', component: LoginView },
  { path: '/home', component: HomeView },
  { path: '/dm', component: DirectMessageView },
  { path: '/dm/search', component: SearchDirectMessageView },
  { path: '/dm/hidden', component: HiddenDirectMessagesView },
  { path: DIRECT_DRAFT_ROUTE, component: ChatView },
  { path: '/inbox', component: InboxView },
  { path: '/search', component: SearchView },
  { path: CHAT_ROUTE, component: ChatView },
  { path: THREAD_ROUTE, component: ThreadView },
  { path: '/account', component: AccountView },
  { path: '/account/photo', component: () => import('@/views/account/ProfilePhotoView.vue') },
  { path: '/settings', component: SettingsView },
  { path: '/settings/members', component: MembersView },
  { path: MEMBER_ROUTE, component: MemberDetailsView },
  { path: '/settings/devices', component: DevicesView },
  { path: '/files', component: FilesView },
  { path: '/board', component: BoardsView },
  { path: '/board/:boardId', component: BoardView },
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

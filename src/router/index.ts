// The route table and the router: the sign-in guard first, then the stack
// guard of the phone layout. The root installs `router` only after the auth
// store's loadSession, so that the first navigation's guard sees the stored session.
import { createRouter, createWebHistory, type RouteRecordRaw, type Router, type RouterHistory } from 'vue-router'
import { matchesWideLayout } from '@/services/platform'
import { rememberLoginRedirect, useAuthStore } from '@/stores/auth'
import LoginView from '@/views/LoginView.vue'
import { createStackAdapters, installStackGuard } from '@/composables/navigation/stacks'
import { CHAT_ROUTE, DIRECT_DRAFT_ROUTE, MEMBER_ROUTE, THREAD_ROUTE, isProtectedPath } from '@/utils/navigation/graph'

// Every screen but the sign-in page is a chunk of its own, loaded on the way to
// it: the first screen a new user sees does not pay for the signed-in client.
const BoardView = () => import('@/views/board/BoardView.vue')
const BoardsView = () => import('@/views/board/BoardsView.vue')
const AccountView = () => import('@/views/account/AccountView.vue')
const ChatView = () => import('@/views/chat/ChatView.vue')
const DevicesView = () => import('@/views/settings/DevicesView.vue')
const DirectMessageView = () => import('@/views/dm/DirectMessageView.vue')
const FilesView = () => import('@/views/files/FilesView.vue')
const HiddenDirectMessagesView = () => import('@/views/dm/HiddenDirectMessagesView.vue')
const HomeView = () => import('@/views/home/HomeView.vue')
const InboxView = () => import('@/views/inbox/InboxView.vue')
const MemberDetailsView = () => import('@/views/settings/MemberDetailsView.vue')
const MembersView = () => import('@/views/settings/MembersView.vue')
const SearchDirectMessageView = () => import('@/views/search/SearchDirectMessageView.vue')
const SearchView = () => import('@/views/search/SearchView.vue')
const SettingsView = () => import('@/views/settings/SettingsView.vue')
const ThreadView = () => import('@/views/thread/ThreadView.vue')

/** Starts loading the home screen, the first a restored session shows. */
export function preloadHomeScreen(): Promise<unknown> {
  return HomeView()
}

/** Starts loading the screens a signed-in start shows first (the home list, a conversation). */
export function preloadStartScreens(): Promise<unknown> {
  return Promise.all([HomeView(), ChatView()])
}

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

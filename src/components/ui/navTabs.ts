// The application's main sections, in order. The desktop rail shows the first
// five and the account at its foot; the phone tab bar shows all but the files.
import type { Component } from 'vue'
import { FolderOpen, House, Inbox, MessageCircle, SquareKanban, UserRound } from 'lucide-vue-next'

export interface NavTab {
  path: string
  /** Message key of its label. */
  labelKey: string
  icon: Component
}

export const NAV_TABS: readonly NavTab[] = [
  { path: '/home', labelKey: 'nav.home', icon: House },
  { path: '/dm', labelKey: 'nav.dm', icon: MessageCircle },
  { path: '/inbox', labelKey: 'nav.inbox', icon: Inbox },
  { path: '/board', labelKey: 'nav.board', icon: SquareKanban },
  { path: '/files', labelKey: 'nav.files', icon: FolderOpen },
  { path: '/account', labelKey: 'nav.you', icon: UserRound },
]

/** The tabs of the phone tab bar. */
export const PHONE_TABS: readonly NavTab[] = NAV_TABS.filter((tab) => tab.path !== '/files')

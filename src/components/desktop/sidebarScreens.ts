// Which screen fills the desktop sidebar for each tab.
export const SIDEBAR_SCREENS: Readonly<Record<string, string>> = {
  '/home': 'HomeView',
  '/dm': 'DirectMessageView',
  '/inbox': 'InboxView',
  '/board': 'BoardsView',
  '/account': 'AccountView',
}

export function sidebarScreen(tab: string): string {
  return SIDEBAR_SCREENS[tab] ?? 'HomeView'
}

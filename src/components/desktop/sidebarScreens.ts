// Which screen fills the desktop sidebar for each tab, and the tabs whose
// screen is, until it is built, the plain list of the team's rooms.
export const SIDEBAR_SCREENS: Readonly<Record<string, string>> = {
  '/home': 'HomeView',
  '/dm': 'DirectMessageView',
  '/inbox': 'InboxView',
  '/board': 'BoardsView',
  '/account': 'AccountView',
}

export const LISTED_TABS: ReadonlySet<string> = new Set(['/home', '/dm'])

export function sidebarScreen(tab: string): string {
  return SIDEBAR_SCREENS[tab] ?? 'HomeView'
}

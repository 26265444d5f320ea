// What the desktop layout tells the screens in its main pane.
import type { InjectionKey, Ref } from 'vue'

/** True while the pane shows an entry of its tab's side menu: its header then has no back button. */
export const PANE_BACKS_ONTO_MENU: InjectionKey<Readonly<Ref<boolean>>> = Symbol('paneBacksOntoMenu')

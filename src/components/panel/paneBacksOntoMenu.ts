// What the desktop layout tells the screens in its main pane.
import type { InjectionKey, Ref } from 'vue'

/** True while the pane sits beside the menu that leads to it: its header then has no back button. */
export const paneBacksOntoMenu: InjectionKey<Readonly<Ref<boolean>>> = Symbol('paneBacksOntoMenu')

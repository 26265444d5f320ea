// What the desktop layout tells the screens in its main pane.
import { inject, ref, type InjectionKey, type Ref } from 'vue'

/** True while the pane sits beside the menu that leads to it: its header then has no back button. */
export const paneBacksOntoMenu: InjectionKey<Readonly<Ref<boolean>>> = Symbol('paneBacksOntoMenu')

/** Whether the pane's header shows no back button (false outside the desktop layout). */
export function usePaneBacksOntoMenu(): Readonly<Ref<boolean>> {
  return inject(paneBacksOntoMenu, ref(false))
}

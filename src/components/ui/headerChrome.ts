// What a page's layout, header and floating button tell each other: whether a
// tab bar and a subheader are shown, whether the page is scrolled (the header's
// border), and the header's action area, into which the floating action button
// moves on wide layouts.
import {
  computed,
  inject,
  onBeforeUnmount,
  onScopeDispose,
  provide,
  readonly,
  ref,
  shallowRef,
  watch,
  type ComputedRef,
  type InjectionKey,
  type Ref,
  type ShallowRef,
} from 'vue'

export const HAS_TAB_BAR_KEY: InjectionKey<Readonly<Ref<boolean>>> = Symbol('hasTabBar')
export const HAS_SUBHEADER_KEY: InjectionKey<Readonly<Ref<boolean>>> = Symbol('hasSubheader')
export const HEADER_SCROLLED_KEY: InjectionKey<Readonly<Ref<boolean>>> = Symbol('headerScrolled')
const HEADER_ACTION_HOST_KEY: InjectionKey<ShallowRef<HTMLElement | null>> = Symbol('headerActionHost')

/** A screen that owns a header and a floating button provides the host both meet at. */
export function provideHeaderActionHost(): ShallowRef<HTMLElement | null> {
  const host = shallowRef<HTMLElement | null>(null)
  provide(HEADER_ACTION_HOST_KEY, host)
  return host
}

/** The host of an enclosing screen, or null. */
export function injectHeaderActionHost(): ShallowRef<HTMLElement | null> | null {
  return inject(HEADER_ACTION_HOST_KEY, null)
}

/**
 * Passes the enclosing host on to this component's descendants; without one, a
 * new host is provided. The tab page frame takes it, so the header and the
 * floating button of every page meet, whether or not its screen made a host.
 */
export function inheritHeaderActionHost(): ShallowRef<HTMLElement | null> {
  const host = injectHeaderActionHost() ?? shallowRef<HTMLElement | null>(null)
  provide(HEADER_ACTION_HOST_KEY, host)
  return host
}

/**
 * For the header: a template ref for its action area that registers the element
 * as the enclosing host while it is mounted.
 */
export function useHeaderActionHostRef(): Ref<HTMLElement | null> {
  const host = injectHeaderActionHost()
  const el = ref<HTMLElement | null>(null)
  if (host) {
    watch(el, (next, prev) => {
      if (next) host.value = next
      else if (host.value === prev) host.value = null
    })
    onBeforeUnmount(() => {
      if (host.value === el.value) host.value = null
    })
  }
  return el
}

/**
 * `scrolled`: the scroll container can scroll and is not at its top. Provided to
 * the header; the screen calls `onScroll` from its scroll container.
 */
export function useHeaderScrolled() {
  const scrolled = ref(false)
  function onScroll(event: Event | HTMLElement): void {
    const el = (event instanceof Event ? event.currentTarget : event) as HTMLElement | null
    if (!el) return
    scrolled.value = el.scrollHeight > el.clientHeight && el.scrollTop > 0
  }
  const ro = readonly(scrolled)
  provide(HEADER_SCROLLED_KEY, ro)
  return { scrolled: ro, onScroll }
}

/** The element's height in pixels, kept up to date while it resizes. */
export function useElementHeight(element: () => HTMLElement | null | undefined) {
  const height = ref(0)
  let observer: ResizeObserver | null = null

  function measure(): void {
    const el = element()
    height.value = el ? el.getBoundingClientRect().height : 0
  }

  watch(
    element,
    (el) => {
      observer?.disconnect()
      observer = null
      if (el && typeof ResizeObserver !== 'undefined') {
        observer = new ResizeObserver(() => measure())
        observer.observe(el)
      }
      measure()
    },
    { flush: 'post', immediate: true },
  )
  onScopeDispose(() => observer?.disconnect())

  return { height: readonly(height), measure }
}

/** For the header: the bottom border shows while scrolled, unless a subheader sits below. */
export function useHeaderBorder(): ComputedRef<boolean> {
  const scrolled = inject(HEADER_SCROLLED_KEY, null)
  const hasSubheader = inject(HAS_SUBHEADER_KEY, null)
  return computed(() => (scrolled?.value ?? false) && !(hasSubheader?.value ?? false))
}

export interface TabBarUser {
  name: string
  avatar: string | null
}
const TAB_BAR_USER_KEY: InjectionKey<Readonly<Ref<TabBarUser>>> = Symbol('tabBarUser')

/**
 * The root component provides the signed-in user, whose avatar is the account
 * tab of every page's tab bar.
 */
export function provideTabBarUser(user: Readonly<Ref<TabBarUser>>): void {
  provide(TAB_BAR_USER_KEY, user)
}

export function injectTabBarUser(): Readonly<Ref<TabBarUser>> | null {
  return inject(TAB_BAR_USER_KEY, null)
}

// Mounting components in tests: an i18n instance (by default one with the few texts
// the kit uses), a fresh Pinia, and a chosen layout width and kind of pointer (fine:
// mouse; coarse: touch).
import { mount, type ComponentMountingOptions } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { vi } from 'vitest'
import { createI18n } from 'vue-i18n'
import type { Component, Plugin } from 'vue'

const MESSAGES = {
  cancel: 'Cancel',
  confirm: 'Confirm',
  close: 'Close',
  refreshing: 'Refreshing…',
  files: { back: 'Back' },
  presence: { online: 'Online' },
  channels: { unreadCount: '{count} unread message | {count} unread messages' },
  chat: { loadingReactions: 'Loading…' },
  nav: { label: 'Main sections', home: 'Home', dm: 'DMs', inbox: 'Inbox', board: 'Board', files: 'Files', you: 'You' },
}

export function kitI18n() {
  return createI18n({ legacy: false, locale: 'en', fallbackLocale: 'en', messages: { en: MESSAGES } })
}

/** Answers every media query the page asks with `matches`. */
function answerMediaQueries(matches: (query: string) => boolean): void {
  vi.spyOn(window, 'matchMedia').mockImplementation(
    (query: string) =>
      ({
        matches: matches(query),
        media: query,
        onchange: null,
        addEventListener: () => {},
        removeEventListener: () => {},
        addListener: () => {},
        removeListener: () => {},
        dispatchEvent: () => false,
      }) as MediaQueryList,
  )
}

const WIDE_QUERY = 'min-width: 48rem'

/** Makes the wide-layout query (and only it) answer `wide`. */
export function setWideLayout(wide: boolean): void {
  answerMediaQueries((query) => query.includes(WIDE_QUERY) && wide)
}

/** Makes the page's pointer `kind`, and the layout wide or not. */
export function setPointer(kind: 'fine' | 'coarse', wide = false): void {
  answerMediaQueries((query) => query.includes(`pointer: ${kind}`) || (wide && query.includes(WIDE_QUERY)))
}

export function mountKit<C>(component: C, options: ComponentMountingOptions<C> = {}, i18n: Plugin = kitI18n()) {
  const pinia = createPinia()
  setActivePinia(pinia)
  return mount(
    component as Component,
    {
      attachTo: document.body,
      ...options,
      global: { ...options.global, plugins: [i18n, pinia, ...(options.global?.plugins ?? [])] },
    } as ComponentMountingOptions<Component>,
  )
}

export function key(name: string, init: KeyboardEventInit = {}): KeyboardEvent {
  return new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true, ...init })
}

/** A touch event with one finger per point (happy-dom has no Touch constructor). */
export function touch(type: string, points: { x: number; y: number }[]): TouchEvent {
  const event = new Event(type, { bubbles: true, cancelable: true }) as TouchEvent
  const touches = points.map((p, i) => ({ identifier: i, clientX: p.x, clientY: p.y }))
  Object.defineProperty(event, 'touches', { value: type === 'touchend' || type === 'touchcancel' ? [] : touches })
  Object.defineProperty(event, 'changedTouches', { value: touches })
  return event
}

import { enableAutoUnmount } from '@vue/test-utils'
import { afterEach, describe, expect, it } from 'vitest'
import { defineComponent, h, nextTick, type ShallowRef } from 'vue'
import Fab from '../Fab.vue'
import Header from '../Header.vue'
import Layout from '../Layout.vue'
import { provideHeaderActionHost, useHeaderScrolled } from '../headerChrome'
import { mountKit, setWideLayout } from './kit'

enableAutoUnmount(afterEach)
afterEach(() => {
  document.body.innerHTML = ''
})

/**
 * A tab page as the list screens build it: header, scroller, floating button;
 * with `ownHost` the screen makes the header action host itself.
 */
function screen(options: { subheader?: boolean; badges?: Record<string, number>; ownHost?: boolean } = {}) {
  const host = { value: null as ShallowRef<HTMLElement | null> | null }
  const Screen = defineComponent(() => {
    if (options.ownHost) host.value = provideHeaderActionHost()
    const { onScroll } = useHeaderScrolled()
    return () =>
      h(
        Layout,
        { tab: '/home', tabBadges: options.badges ?? {} },
        {
          header: () => h(Header, { title: 'Home', back: true }),
          ...(options.subheader ? { subheader: () => h('div', 'search') } : {}),
          default: () => h('div', { class: 'scroller', onScroll }),
          fab: () => h(Fab, { label: 'New channel' }),
        },
      )
  })
  return { page: mountKit(Screen), host }
}

describe('page chrome', () => {
  it('on the phone: a tab bar with capped badges, the floating button above it', async () => {
    setWideLayout(false)
    const { page } = screen({ badges: { '/inbox': 150, '/dm': 0 } })
    await nextTick()
    const nav = page.get('nav[aria-label="Main sections"]')
    // The account tab shows the user's avatar (here without a name: "?").
    expect(nav.findAll('button').map((b) => b.text())).toEqual(['Home', 'DMs', '99+Inbox', 'Board', 'You'])
    expect(nav.get('[role="status"]').attributes('aria-label')).toBe('150 unread messages')
    expect(nav.get('[aria-current="page"]').text()).toBe('Home')
    await nav.findAll('button')[3].trigger('click')
    expect(page.findComponent(Layout).emitted('tab-select')).toEqual([['/board']])
    const fab = page.get('button[aria-label="New channel"]')
    expect(fab.classes()).toContain('above-tab-bar')
    expect(page.get('header').element.contains(fab.element)).toBe(false)
  })

  it.each([
    ['a host of its own, which the frame passes on', true],
    ['no host of its own, so the frame makes one', false],
  ])(
    'on a wide layout: no tab bar, and the floating button moves into the header (screen with %s)',
    async (_, ownHost) => {
      setWideLayout(true)
      const { page, host } = screen({ ownHost })
      await nextTick()
      await nextTick()
      expect(page.find('nav').exists()).toBe(false)
      const fab = document.querySelector('button[aria-label="New channel"]')!
      expect(page.get('header').element.contains(fab)).toBe(true)
      expect(fab.classList).toContain('in-header')
      if (ownHost) expect(host.value?.value?.contains(fab)).toBe(true)
    },
  )

  it.each([
    // [subheader, scrolled, border]
    [false, false, false],
    [false, true, true],
    [true, true, false],
  ])('header border with subheader %s, scrolled %s: %s', async (subheader, scrolled, border) => {
    setWideLayout(true)
    const { page } = screen({ subheader })
    const scroller = page.get('.scroller').element as HTMLElement
    Object.defineProperties(scroller, {
      scrollHeight: { value: 1000 },
      clientHeight: { value: 400 },
    })
    scroller.scrollTop = scrolled ? 120 : 0
    scroller.dispatchEvent(new Event('scroll'))
    await nextTick()
    expect(page.get('header').classes('bordered')).toBe(border)
  })

  it('names the back button and emits back', async () => {
    const header = mountKit(Header, { props: { title: 'Files', back: true } })
    await header.get('button[aria-label="Back"]').trigger('click')
    expect(header.emitted('back')).toHaveLength(1)
  })
})

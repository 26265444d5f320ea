import { enableAutoUnmount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, nextTick, ref } from 'vue'
import { BACK_INTERCEPTORS, dispatchBackButton } from '@/services/backButton'
import AlertDialog from '../AlertDialog.vue'
import BottomSheet from '../BottomSheet.vue'
import DropdownMenu from '../DropdownMenu.vue'
import Snackbar from '../Snackbar.vue'
import { focusableWithin } from '../overlay'
import { useSnackbar } from '@/composables/snackbar'
import { key, mountKit, setWideLayout, touch } from './kit'

enableAutoUnmount(afterEach)
beforeEach(() => {
  vi.spyOn(console, 'info').mockImplementation(() => {})
  setWideLayout(false)
})
afterEach(() => {
  document.body.innerHTML = ''
  BACK_INTERCEPTORS.length = 0
  vi.useRealTimers()
})

const frame = () => new Promise((resolve) => requestAnimationFrame(resolve))

/** A sheet bound to a parent's open flag, like a screen uses it. */
function sheetOnPage(props: Record<string, unknown> = {}) {
  const open = ref(true)
  const closes = ref(0)
  const Page = defineComponent(
    () => () =>
      h(
        BottomSheet,
        {
          ...props,
          modelValue: open.value,
          title: 'Channel',
          'onUpdate:modelValue': (v: boolean) => (open.value = v),
          onClose: () => (closes.value += 1),
        },
        () => h('p', { class: 'body' }, 'Sheet body'),
      ),
  )
  const wrapper = mountKit(Page)
  const panel = () => document.querySelector<HTMLElement>('[role="dialog"]')
  return { wrapper, open, closes, panel }
}

describe('bottom sheet dismissal', () => {
  it.each([
    // [how, wide layout, closes when dismissible]
    ['Escape', false, true],
    ['back button', false, true],
    ['close button', false, true],
    ['backdrop tap on the phone', false, true],
    ['backdrop tap on a wide layout', true, false],
  ])('%s (wide %s)', async (how, wide, closes) => {
    setWideLayout(wide)
    for (const dismissible of [true, false]) {
      const page = sheetOnPage({ dismissible })
      await nextTick()
      const close = page.panel()?.querySelector<HTMLButtonElement>('button[aria-label="Close"]')
      if (how === 'close button') {
        // Not dismissible: there is no close button at all.
        expect(!!close).toBe(dismissible)
        close?.click()
      } else if (how === 'Escape') window.dispatchEvent(key('Escape'))
      else if (how === 'back button') await dispatchBackButton()
      else document.querySelector<HTMLElement>('.backdrop')?.click()
      await nextTick()
      const shouldClose = closes && dismissible
      expect(page.open.value).toBe(!shouldClose)
      expect(page.closes.value).toBe(shouldClose ? 1 : 0)
      page.wrapper.unmount()
      BACK_INTERCEPTORS.length = 0
    }
  })

  it('swallows the back press while not dismissible instead of letting it navigate', async () => {
    const fallback = vi.fn()
    const { setBackButtonFallback } = await import('@/services/backButton')
    const clear = setBackButtonFallback(fallback)
    const page = sheetOnPage({ dismissible: false })
    await nextTick()
    await dispatchBackButton()
    expect(fallback).not.toHaveBeenCalled()
    expect(page.open.value).toBe(true)
    clear()
  })

  it.each([
    // [where the finger starts, travel, closes]
    ['handle', 130, true],
    ['handle', 100, false],
    ['header', 150, true],
    ['content at its top', 150, true],
  ])('dragging from the %s by %ipx (closes: %s)', async (from, travel, closes) => {
    const page = sheetOnPage()
    await nextTick()
    const panel = page.panel()!
    const start =
      from === 'handle'
        ? panel.querySelector('[data-sheet-handle]')!
        : from === 'header'
          ? panel.querySelector('.title')!
          : panel.querySelector('.body')!
    start.dispatchEvent(touch('touchstart', [{ x: 100, y: 300 }]))
    start.dispatchEvent(touch('touchmove', [{ x: 100, y: 300 + travel / 2 }]))
    start.dispatchEvent(touch('touchmove', [{ x: 100, y: 300 + travel }]))
    await frame()
    expect(panel.style.getPropertyValue('--drag-y')).toBe(`${travel}px`)
    start.dispatchEvent(touch('touchend', []))
    await nextTick()
    expect(page.open.value).toBe(!closes)
    if (!closes) expect(panel.style.getPropertyValue('--drag-y')).toBe('0px')
  })

  it('does not drag from the close button, nor on a wide layout, nor when not dismissible', async () => {
    for (const [wide, dismissible, selector] of [
      [false, true, 'button[aria-label="Close"]'],
      [true, true, '.title'],
      [false, false, '[data-sheet-handle]'],
    ] as const) {
      setWideLayout(wide)
      const page = sheetOnPage({ dismissible })
      await nextTick()
      const start = page.panel()!.querySelector(selector)!
      start.dispatchEvent(touch('touchstart', [{ x: 0, y: 100 }]))
      start.dispatchEvent(touch('touchmove', [{ x: 0, y: 400 }]))
      start.dispatchEvent(touch('touchend', []))
      await frame()
      expect(page.open.value).toBe(true)
      page.wrapper.unmount()
      BACK_INTERCEPTORS.length = 0
    }
  })

  it('keeps the body from scrolling while open and gives focus back on close', async () => {
    const opener = document.createElement('button')
    document.body.appendChild(opener)
    opener.focus()
    const page = sheetOnPage()
    await nextTick()
    await nextTick()
    expect(document.body.style.overflow).toBe('hidden')
    expect(page.panel()!.contains(document.activeElement)).toBe(true)
    page.open.value = false
    await nextTick()
    expect(document.body.style.overflow).toBe('')
    expect(document.activeElement).toBe(opener)
  })

  it('wraps Tab at the last stop Tab can reach and makes the page behind inert', async () => {
    const opener = document.createElement('button')
    document.body.appendChild(opener)
    const open = ref(true)
    const Page = defineComponent(
      () => () =>
        h(
          BottomSheet,
          { modelValue: open.value, title: 'Card', 'onUpdate:modelValue': (v: boolean) => (open.value = v) },
          () => [
            h('button', { class: 'first-body' }, 'Save'),
            h('input', { type: 'radio', name: 'c', value: 'a' }),
            h('input', { type: 'radio', name: 'c', value: 'b', checked: true }),
            h('button', { class: 'last' }, 'Done'),
            h('input', { type: 'radio', name: 'solo', tabindex: '-1' }),
            h('input', { type: 'file', style: 'display: none' }),
            h('button', { style: 'visibility: hidden' }, 'Ghost'),
            h('button', { disabled: true }, 'Off'),
          ],
        ),
    )
    mountKit(Page)
    await nextTick()
    await nextTick()
    const panel = document.querySelector<HTMLElement>('[role="dialog"]')!
    const stops = focusableWithin(panel)
    expect(stops.at(-1)!.className).toBe('last')
    expect(stops.filter((el) => el instanceof HTMLInputElement).map((el) => (el as HTMLInputElement).value)).toEqual([
      'b',
    ])
    expect(opener.inert).toBe(true)

    stops.at(-1)!.focus()
    const tab = key('Tab')
    stops.at(-1)!.dispatchEvent(tab)
    expect(tab.defaultPrevented).toBe(true)
    expect(document.activeElement).toBe(stops[0])
    stops[0].dispatchEvent(key('Tab', { shiftKey: true }))
    expect(document.activeElement).toBe(stops.at(-1))

    open.value = false
    await nextTick()
    expect(opener.inert).toBe(false)
  })
})

describe('alert dialog', () => {
  function dialog(props: Record<string, unknown>) {
    return mountKit(AlertDialog, { props: { modelValue: true, title: 'Delete?', ...props } })
  }
  const buttons = () => [...document.querySelectorAll<HTMLButtonElement>('[role="alertdialog"] button')]

  it('emits confirm without closing; cancel closes', async () => {
    const d = dialog({})
    await nextTick()
    buttons()[1].click()
    expect(d.emitted('confirm')).toHaveLength(1)
    expect(d.emitted('update:modelValue')).toBeUndefined()
    buttons()[0].click()
    expect(d.emitted('update:modelValue')).toEqual([[false]])
    expect(d.emitted('cancel')).toHaveLength(1)
  })

  it('ignores everything while loading', async () => {
    const d = dialog({ loading: true })
    await nextTick()
    const [cancel, confirm] = buttons()
    expect(cancel.disabled && confirm.disabled).toBe(true)
    window.dispatchEvent(key('Escape'))
    document.querySelector<HTMLElement>('.backdrop')!.click()
    await dispatchBackButton()
    expect(d.emitted()).not.toHaveProperty('cancel')
    expect(d.emitted()).not.toHaveProperty('confirm')
  })

  it('when not dismissible, only the cancel button cancels', async () => {
    const d = dialog({ dismissible: false })
    await nextTick()
    window.dispatchEvent(key('Escape'))
    document.querySelector<HTMLElement>('.backdrop')!.click()
    await dispatchBackButton()
    expect(d.emitted('cancel')).toBeUndefined()
    buttons()[0].click()
    expect(d.emitted('cancel')).toHaveLength(1)
  })
})

describe('dropdown menu', () => {
  // The menu's anchor lies in the sheet, which makes the page behind inert.
  function menuOverSheet() {
    const anchorRef = ref<HTMLElement | null>(null)
    const menuOpen = ref(true)
    const sheetOpen = ref(true)
    const Page = defineComponent(() => () => [
      h(
        BottomSheet,
        { modelValue: sheetOpen.value, 'onUpdate:modelValue': (v: boolean) => (sheetOpen.value = v) },
        () => h('button', { ref: anchorRef }, 'More'),
      ),
      h(
        DropdownMenu,
        {
          modelValue: menuOpen.value,
          anchorEl: anchorRef.value,
          label: 'More',
          'onUpdate:modelValue': (v: boolean) => (menuOpen.value = v),
        },
        () => ['One', 'Two', 'Three'].map((t) => h('button', { role: 'menuitem' }, t)),
      ),
    ])
    mountKit(Page)
    return {
      get anchor() {
        return anchorRef.value
      },
      menuOpen,
      sheetOpen,
    }
  }
  const items = () => [...document.querySelectorAll<HTMLElement>('[role="menuitem"]')]

  it('closes on Escape before anything else hears it, and returns focus to the anchor', async () => {
    const page = menuOverSheet()
    await nextTick()
    await nextTick()
    expect(document.activeElement).toBe(items()[0])
    window.dispatchEvent(key('Escape'))
    await nextTick()
    expect(page.menuOpen.value).toBe(false)
    expect(page.sheetOpen.value).toBe(true)
    expect(document.activeElement).toBe(page.anchor)
  })

  it('moves with the arrow keys and wraps around', async () => {
    menuOverSheet()
    await nextTick()
    await nextTick()
    const menu = document.querySelector('[role="menu"]')!
    expect(menu.getAttribute('aria-label')).toBe('More')
    menu.dispatchEvent(key('ArrowUp'))
    expect(document.activeElement).toBe(items()[2])
    menu.dispatchEvent(key('ArrowDown'))
    expect(document.activeElement).toBe(items()[0])
    menu.dispatchEvent(key('End'))
    expect(document.activeElement).toBe(items()[2])
  })

  it('closes on a tap outside, not on one inside, and on the back button', async () => {
    const { menuOpen } = menuOverSheet()
    await nextTick()
    items()[1].dispatchEvent(new Event('pointerdown', { bubbles: true }))
    expect(menuOpen.value).toBe(true)
    document.body.dispatchEvent(new Event('pointerdown', { bubbles: true }))
    expect(menuOpen.value).toBe(false)
    menuOpen.value = true
    await nextTick()
    await dispatchBackButton()
    expect(menuOpen.value).toBe(false)
  })
})

describe('snackbar', () => {
  function appSnackbar() {
    const Root = defineComponent(() => {
      const s = useSnackbar()
      return () =>
        h(Snackbar, {
          modelValue: s.visible.value,
          message: s.message.value,
          kind: s.kind.value,
          duration: s.duration.value,
          'onUpdate:modelValue': (v: boolean) => (s.visible.value = v),
        })
    })
    mountKit(Root)
    return useSnackbar()
  }
  const shown = () => document.querySelector('.snackbar')?.textContent?.trim() ?? null

  it('shows the same message again and restarts its 2-second timer', async () => {
    vi.useFakeTimers()
    const snackbar = appSnackbar()
    snackbar.notify('Saved')
    await nextTick()
    expect(shown()).toBe('Saved')
    await vi.advanceTimersByTimeAsync(1500)
    snackbar.notify('Saved')
    expect(snackbar.visible.value).toBe(false)
    await nextTick()
    expect(snackbar.visible.value).toBe(true)
    await vi.advanceTimersByTimeAsync(1500)
    expect(snackbar.visible.value).toBe(true)
    await vi.advanceTimersByTimeAsync(600)
    expect(snackbar.visible.value).toBe(false)
  })

  it('announces errors assertively and hides when clicked', async () => {
    const snackbar = appSnackbar()
    snackbar.notify('No network', 'error', 5000)
    await nextTick()
    const host = document.querySelector('.snackbar-host')!
    expect(host.getAttribute('role')).toBe('alert')
    expect(host.getAttribute('aria-live')).toBe('assertive')
    document.querySelector<HTMLElement>('.snackbar')!.click()
    expect(snackbar.visible.value).toBe(false)
  })
})

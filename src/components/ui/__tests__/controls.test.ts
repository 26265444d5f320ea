import { enableAutoUnmount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { defineComponent, h, nextTick, ref } from 'vue'
import Avatar from '../Avatar.vue'
import Button from '../Button.vue'
import Input from '../Input.vue'
import Search from '../Search.vue'
import UnreadBadge from '../UnreadBadge.vue'
import { NAME_COLORS } from '@/components/message/bubble'
import { AVATAR_COLORS, avatarColor, avatarInitial, formatBadgeCount, readableInk } from '../format'
import { mountKit, setWideLayout } from './kit'

enableAutoUnmount(afterEach)
beforeEach(() => setWideLayout(false))
afterEach(() => {
  document.body.innerHTML = ''
})

describe('badges', () => {
  it.each([
    [0, ''],
    [-3, ''],
    [1, '1'],
    [99, '99'],
    [100, '99+'],
    [150, '99+'],
  ])('count %i shows "%s"', (count, text) => {
    expect(formatBadgeCount(count)).toBe(text)
  })

  it('shows "99+" for 150 with the full count as its name, and nothing for 0', () => {
    const badge = mountKit(UnreadBadge, { props: { count: 150 } })
    const el = badge.get('[role="status"]')
    expect(el.text()).toBe('99+')
    expect(el.attributes('aria-label')).toBe('150 unread messages')
    expect(
      mountKit(UnreadBadge, { props: { count: 0 } })
        .find('[role="status"]')
        .exists(),
    ).toBe(false)
    expect(
      mountKit(UnreadBadge, { props: { count: 1 } })
        .get('[role="status"]')
        .attributes('aria-label'),
    ).toBe('1 unread message')
  })
})

describe('avatar', () => {
  it.each([
    ['Ana', 'A'],
    ['  bo  ', 'B'],
    ['élodie', 'É'],
    ['សុខា', 'ស'],
    ['😀 smile', '😀'],
    ['', '?'],
    ['   ', '?'],
  ])('"%s" shows "%s"', (name, initial) => {
    expect(avatarInitial(name)).toBe(initial)
  })

  it('picks the colour by the sum of code points, so case matters', () => {
    // A=65 n=110 a=97: 272 % 6 = 2; a=97: 304 % 6 = 4.
    expect(avatarColor('Ana')).toBe(AVATAR_COLORS[2])
    expect(avatarColor('ana')).toBe(AVATAR_COLORS[4])
    expect(avatarColor('')).toBe(AVATAR_COLORS[0])
  })

  it('draws the initial on its colour, shows "?" without a name and names the online dot', () => {
    const ana = mountKit(Avatar, { props: { name: 'Ana', online: true } })
    expect(ana.get('.initial').attributes('data-initial')).toBe('A')
    expect((ana.element as HTMLElement).style.getPropertyValue('--avatar-bg')).toBe(AVATAR_COLORS[2])
    expect(ana.get('.visually-hidden').text()).toBe('Online')
    expect(
      mountKit(Avatar, { props: { name: '' } })
        .get('.initial')
        .attributes('data-initial'),
    ).toBe('?')
  })

  it('writes initials in an ink that reads on every avatar and name colour (at least 4.5:1)', () => {
    const contrast = (a: string, b: string) => {
      const lum = (hex: string) => {
        const n = Number.parseInt(hex.slice(1), 16)
        const c = (v: number) => ((v /= 255) <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4)
        return 0.2126 * c((n >> 16) & 255) + 0.7152 * c((n >> 8) & 255) + 0.0722 * c(n & 255)
      }
      const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x)
      return (hi + 0.05) / (lo + 0.05)
    }
    for (const bg of [...AVATAR_COLORS, ...NAME_COLORS])
      expect(contrast(bg, readableInk(bg)), bg).toBeGreaterThanOrEqual(4.5)
    expect(readableInk('#fbbf24')).not.toBe('#ffffff')
  })

  it('hides a photo that failed to load until the source changes', async () => {
    const avatar = mountKit(Avatar, { props: { name: 'Ana', src: 'https://media.test/a.jpg' } })
    await nextTick()
    const img = avatar.get('img')
    expect(img.attributes('src')).toBe('https://media.test/a.jpg')
    await img.trigger('error')
    expect(avatar.find('img').exists()).toBe(false)
    await avatar.setProps({ src: 'https://media.test/b.jpg' })
    expect(avatar.get('img').attributes('src')).toBe('https://media.test/b.jpg')
  })
})

describe('input', () => {
  it('shows the value the parent kept when it filters a keystroke', async () => {
    const Parent = defineComponent(() => {
      const code = ref('12')
      return () =>
        h(Input, {
          modelValue: code.value,
          'onUpdate:modelValue': (v: string) => {
            code.value = v.replace(/\D/g, '').slice(0, 6)
          },
        })
    })
    const field = mountKit(Parent).get('input')
    await field.setValue('12a')
    await nextTick()
    expect((field.element as HTMLInputElement).value).toBe('12')
    await field.setValue('1234567')
    await nextTick()
    expect((field.element as HTMLInputElement).value).toBe('123456')
  })
})

describe('button', () => {
  it('is disabled and busy while loading, showing the loading text in place of the content', async () => {
    const button = mountKit(Button, { props: { loading: true, loadingText: 'Saving…' }, slots: { default: 'Save' } })
    const el = button.get('button')
    expect(el.attributes('disabled')).toBeDefined()
    expect(el.attributes('aria-busy')).toBe('true')
    expect(el.text()).toBe('Saving…')
    await button.setProps({ loading: false })
    expect(el.text()).toBe('Save')
    expect(el.attributes('disabled')).toBeUndefined()
  })
})

describe('search', () => {
  it('clears and refocuses with the clear button, offered only with a value and a label', async () => {
    const search = mountKit(Search, { props: { modelValue: 'ab', label: 'Search', clearLabel: 'Clear' } })
    await search.get('button[aria-label="Clear"]').trigger('click')
    expect(search.emitted('update:modelValue')).toEqual([['']])
    expect(document.activeElement).toBe(search.get('input').element)
    await search.setProps({ modelValue: '' })
    expect(search.find('button').exists()).toBe(false)
  })
})

// What the details and member list offer each role, the member search order, and
// the channel name's length in code points.
import { enableAutoUnmount } from '@vue/test-utils'
import { afterEach, describe, expect, it } from 'vitest'
import ChannelMemberRow from '@/components/members/ChannelMemberRow.vue'
import LinkRow from '@/components/shared/LinkRow.vue'
import { mountKit } from '@/components/ui/__tests__/kit'
import { createAppI18n } from '@/locales'
import { channel } from '@/stores/__tests__/fixtures'
import type { Channel, ChannelMember } from '@/types/channel'
import { CHANNEL_NAME_MAX_LENGTH, clampCodePoints, codePointLength } from '@/composables/channelForm'
import { channelActions, memberActions } from '@/utils/channelRoles'
import { filterMembers } from '@/utils/memberFilter'

enableAutoUnmount(afterEach)

const kinds: Record<string, Partial<Channel>> = {
  standard: {},
  default: { is_default: true },
  announcement: { kind: 'announcement' },
}

describe('channel actions by role', () => {
  it.each([
    // kind, role: edit archive leave delete menu
    ['standard', 'admin', [true, true, true, true, true]],
    ['standard', 'member', [false, false, true, false, true]],
    ['default', 'admin', [true, true, false, false, true]],
    ['default', 'member', [false, false, false, false, false]],
    ['announcement', 'admin', [true, true, false, false, true]],
    ['announcement', 'member', [false, false, false, false, false]],
  ] as const)('%s channel, %s', (kind, role, expected) => {
    const a = channelActions(channel('c', { ...kinds[kind], role }))
    expect([a.edit, a.archive, a.leave, a.delete, a.menu]).toEqual(expected)
  })
})

describe('member list by role', () => {
  it.each([
    // kind, role: manage add setRole
    ['standard', 'admin', [true, true, false]],
    ['standard', 'member', [false, false, false]],
    ['default', 'admin', [false, true, false]],
    ['announcement', 'admin', [false, false, true]],
    ['announcement', 'member', [false, false, false]],
  ] as const)('%s channel, %s', (kind, role, expected) => {
    const a = memberActions(channel('c', { ...kinds[kind], role }))
    expect([a.manage, a.add, a.setRole]).toEqual(expected)
  })

  const member = (role: ChannelMember['role']): ChannelMember => ({
    user_id: 'u1',
    display_name: 'Dara',
    phone: '+85510000001',
    avatar_url: null,
    role,
  })
  const buttons = (w: ReturnType<typeof mountKit>) => w.findAll('button').map((b) => b.attributes('aria-label') ?? '')

  it.each([
    [
      'an admin of an announcement channel, another admin',
      { canSetRole: true },
      'admin',
      ['Stop this person announcing'],
    ],
    ['an admin of an announcement channel, a member', { canSetRole: true }, 'member', ['Let this person announce']],
    ['an admin of a standard channel', { canManage: true }, 'member', ['Remove']],
    ['their own row', { canManage: true, canSetRole: true, isSelf: true }, 'admin', []],
  ] as const)('row actions for %s', (_name, flags, role, expected) => {
    const w = mountKit(ChannelMemberRow, { props: { member: member(role), ...flags } }, createAppI18n('en'))
    expect(buttons(w).slice(1)).toEqual(expected)
  })

  it('the announcer toggle asks for the other role', async () => {
    const w = mountKit(ChannelMemberRow, { props: { member: member('admin'), canSetRole: true } }, createAppI18n('en'))
    await w.findAll('button')[1].trigger('click')
    expect(w.emitted('set-role')).toEqual([[{ userId: 'u1', role: 'member' }]])
  })
})

describe('member search order', () => {
  const people = [
    { display_name: 'Sok Dara', phone: '+85512000001' },
    { display_name: 'Dara Ly', phone: '+85512000002' },
    { display_name: 'Vanna', phone: '+85512000003' },
    { display_name: 'Dara Chan', phone: '+85599000004' },
    { display_name: 'Nadara', phone: '+85512000005' },
  ]
  it.each([
    // name starts, then contains, then phone only; ties keep the list's order
    ['dara', ['Dara Ly', 'Dara Chan', 'Sok Dara', 'Nadara']],
    ['12000', ['Sok Dara', 'Dara Ly', 'Vanna', 'Nadara']],
    ['9', ['Dara Chan']],
    ['', people.map((p) => p.display_name)],
  ])('%j', (query, expected) => {
    expect(filterMembers(people, query).map((p) => p.display_name)).toEqual(expected)
  })
})

describe('channel name length', () => {
  const rocket = '🚀'
  it.each([
    ['60 letters stay', 'x'.repeat(60), 60],
    ['61 letters lose the last', 'x'.repeat(61), 60],
    ['60 emoji stay whole', rocket.repeat(60), 60],
    ['an emoji past the limit is dropped, never halved', 'x'.repeat(59) + rocket + rocket, 60],
  ])('%s', (_name, typed, length) => {
    const kept = clampCodePoints(typed, CHANNEL_NAME_MAX_LENGTH)
    expect(codePointLength(kept)).toBe(length)
    expect(typed.startsWith(kept)).toBe(true)
    expect(kept).not.toMatch(/[\uD800-\uDBFF]$/)
  })
})

describe('shared link rows', () => {
  const row = (link_url: string, preview: Record<string, string> | null = null) =>
    mountKit(
      LinkRow,
      {
        props: {
          link: { id: 'm1', seq: 1, link_url, link_preview: preview, sender_name: 'Dara', created_at: '' },
        },
      },
      createAppI18n('en'),
    )

  it.each([
    ['example.com/a', 'https://example.com/a'],
    ['http://example.com', 'http://example.com/'],
    ['javascript:alert(1)', undefined],
    // The scheme is never kept: what is left is a web address of a host named "file".
    ['file:///etc/passwd', 'https://file///etc/passwd'],
  ])('%j links to %j', (url, href) => {
    expect(row(url).find('a').attributes('href')).toBe(href)
  })

  it.each([
    ['the service’s own icon is shown', 'http://localhost:8080/pages/icon.png', true],
    ['an icon on a host the sender chose is not fetched', 'https://tracker.example/icon.png', false],
  ])('%s', (_name, favicon, shown) => {
    const w = row('https://www.example.com/x', { title: '', favicon })
    expect(w.find('img').exists()).toBe(shown)
    expect(w.text()).toContain('example.com')
  })
})

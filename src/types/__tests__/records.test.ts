import { describe, expect, it } from 'vitest'
import { isValidChannel, normalizeChannel, type Channel } from '@/types/channel'
import { isSystemMessage, mentionAddresses } from '@/types/message'
import { sortByDisplayName } from '@/api/members'

const channel: Channel = {
  id: 'c1',
  team_id: 't1',
  name: 'general',
  created_by: 'u1',
  created_at: '2026-01-01T00:00:00Z',
  is_default: true,
  is_archived: false,
  is_member: true,
  last_message_seq: 3,
  member_count: 2,
  role: 'member',
  kind: 'standard',
  pinned_at: null,
  pin_position: null,
  hidden_at: null,
  notify_level: 'all',
  unread_mentions: 0,
}

describe('channels', () => {
  it.each<[string, Record<string, unknown>, boolean]>([
    ['a complete channel', {}, true],
    ['an empty id', { id: '' }, false],
    ['the role "owner"', { role: 'owner' }, false],
    ['a text flag', { is_member: 'true' }, false],
    ['a missing member count', { member_count: undefined }, false],
  ])('%s is valid: %s', (_name, change, valid) => {
    expect(isValidChannel({ ...channel, ...change })).toBe(valid)
  })

  it('a normal channel stays the same object', () => {
    expect(normalizeChannel(channel)).toBe(channel)
    const withLast = { ...channel, last_message: { id: 'm', seq: 3, created_at: 't', sender_id: 'u', is_read: false } }
    expect(normalizeChannel(withLast)).toBe(withLast)
  })

  it.each<[string, Record<string, unknown>, Record<string, unknown>]>([
    ['an unknown notify level', { notify_level: 'loud' }, { notify_level: 'all' }],
    ['a text pin position', { pin_position: '2' }, { pin_position: null }],
    ['a missing pin and hide time', { pinned_at: undefined, hidden_at: 5 }, { pinned_at: null, hidden_at: null }],
    ['a missing unread mention count', { unread_mentions: undefined }, { unread_mentions: 0 }],
    ['an empty kind', { kind: '' }, { kind: 'standard' }],
  ])('%s is normalised', (_name, change, expected) => {
    const input = { ...channel, ...change } as Channel
    const out = normalizeChannel(input)
    expect(out).not.toBe(input)
    expect(out).toEqual({ ...channel, ...expected })
  })

  it('a last message without created_at is dropped', () => {
    const out = normalizeChannel({ ...channel, last_message: { seq: 3 } } as unknown as Channel)
    expect('last_message' in out).toBe(false)
  })
})

describe('messages and members', () => {
  it.each([
    [undefined, false],
    ['user', false],
    ['member_left', true],
    ['call', true],
  ] as const)('kind %s is a system message: %s', (kind, system) => {
    expect(isSystemMessage({ kind })).toBe(system)
  })

  it('a mention addresses its user or everyone, a card mention nobody', () => {
    const text = 'hello @lead!'
    const mention = { kind: 'user', start_offset: 6, length: 5, user_id: 'u1' } as const
    expect(text.slice(mention.start_offset + 1, mention.start_offset + mention.length)).toBe('lead')
    expect([mentionAddresses(mention, 'u1'), mentionAddresses(mention, 'u2')]).toEqual([true, false])
    expect(mentionAddresses({ kind: 'everyone' }, 'u2')).toBe(true)
    expect(mentionAddresses({ kind: 'card', user_id: 'u1' }, 'u1')).toBe(false)
  })

  it('sortByDisplayName sorts a copy', () => {
    const list = [{ display_name: 'bopha' }, { display_name: 'Arun' }]
    expect(sortByDisplayName(list).map((m) => m.display_name)).toEqual(['Arun', 'bopha'])
    expect(list[0].display_name).toBe('bopha')
  })
})

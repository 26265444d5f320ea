import { describe, expect, it } from 'vitest'
import { formatActivity, type ActivityActorView } from '../activityText'
import { formatPresenceSubtitle } from '../presenceSubtitle'

const t = (key: string, values?: Record<string, unknown>) => (values ? `${key} ${JSON.stringify(values)}` : key)

describe('formatPresenceSubtitle', () => {
  // Local calendar days: noon on 17 December.
  const now = new Date(2026, 11, 17, 12, 0)
  it.each<[string, boolean, string | null, string]>([
    ['online wins over any time', true, new Date(2026, 0, 1).toISOString(), 'presence.online'],
    ['no time', false, null, 'presence.offline'],
    ['a time that does not parse', false, 'yesterday-ish', 'presence.offline'],
    ['earlier today', false, new Date(2026, 11, 17, 9, 5).toISOString(), 'presence.lastSeenToday {"time":"9:05 AM"}'],
    [
      'just after midnight today',
      false,
      new Date(2026, 11, 17, 0, 1).toISOString(),
      'presence.lastSeenToday {"time":"12:01 AM"}',
    ],
    ['late yesterday', false, new Date(2026, 11, 16, 23, 59).toISOString(), 'presence.lastSeenYesterday'],
    ['two days ago', false, new Date(2026, 11, 15, 12, 0).toISOString(), 'presence.lastSeenOn {"date":"15 December"}'],
    ['last year', false, new Date(2025, 5, 3).toISOString(), 'presence.lastSeenOn {"date":"3 June 2025"}'],
  ])('%s', (_, online, lastSeen, expected) => {
    expect(formatPresenceSubtitle(online, lastSeen, t, 'en-GB', now)).toBe(expected)
  })
})

describe('formatActivity', () => {
  const a = (userName: string, kind: ActivityActorView['kind']): ActivityActorView => ({
    userId: userName,
    userName,
    kind,
  })
  it.each<[string, ActivityActorView[], string]>([
    ['nobody', [], ''],
    ['one typing', [a('Lina', 'typing')], 'chat.activityTyping {"name":"Lina"}'],
    ['one recording', [a('Lina', 'voicing')], 'chat.activityVoicing {"name":"Lina"}'],
    ['one sending', [a('Lina', 'sending')], 'chat.activitySending {"name":"Lina"}'],
    ['two typing', [a('Lina', 'typing'), a('Bo', 'typing')], 'chat.activityTypingMany {"count":2}'],
    [
      'three sending',
      [a('A', 'sending'), a('B', 'sending'), a('C', 'sending')],
      'chat.activitySendingMany {"count":3}',
    ],
    ['mixed kinds', [a('Lina', 'typing'), a('Bo', 'voicing')], 'chat.activityMany {"count":2}'],
  ])('%s', (_, actors, expected) => {
    expect(formatActivity(actors, t)).toBe(expected)
  })
})

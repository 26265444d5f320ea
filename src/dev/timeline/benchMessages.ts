// Messages for the timeline benchmark: a conversation of several people over
// many days, mostly short texts with links, mentions, code and markdown, some
// long ones and threads, reactions and replies among them.
import type { Message } from '@/types/message'

const PEOPLE = [
  ['u_lina', 'Lina Keo'],
  ['u_vuthy', 'Vuthy Ros'],
  ['u_sophea', 'Sophea Lim'],
  ['u_owner', 'Dara Sok'],
] as const
const TEXTS = [
  'Morning! Stand-up in ten minutes.',
  'I pushed the fix for the login screen, see https://example.com/pull/42 for the details.',
  'Can someone review `useTimelineScroll` before lunch?',
  'Here is the query:\n```sql\nSELECT id, name\nFROM channels\nWHERE team_id = ?\nORDER BY name\n```',
  '```md\n# Release notes\n\n- faster timeline\n- fewer jumps\n\n> thanks everyone\n```',
  'ថ្ងៃនេះយើងនឹងជួបគ្នានៅម៉ោងបី។',
  '今天下午三点开会，请准时参加。',
  'Long thoughts: ' + 'the quick brown fox jumps over the lazy dog '.repeat(8),
  'Thanks 🙏',
]

export function makeBenchMessages(count: number, start = Date.UTC(2026, 0, 1)): Message[] {
  const out: Message[] = []
  let time = start
  for (let i = 0; i < count; i++) {
    // Bursts of one sender, a pause now and then, a new day every ~150 messages.
    time += i % 150 === 0 ? 20 * 3_600_000 : i % 7 === 0 ? 11 * 60_000 : 40_000
    const [id, name] = PEOPLE[Math.floor(i / 3) % PEOPLE.length]!
    const m: Message = {
      id: `b${i}`,
      channel_id: 'bench',
      seq: i + 1,
      sender_id: id,
      sender_name: name,
      created_at: new Date(time).toISOString(),
      content: TEXTS[(i * 7) % TEXTS.length]!,
      status: 'sent',
    }
    if (i % 23 === 0) m.reactions = [{ emoji: '👍', count: 2, reacted: i % 2 === 0 }]
    if (i % 31 === 0) m.reply_count = 3
    if (i % 17 === 0 && i > 0) m.reply_to = { id: `b${i - 1}`, sender_name: name, content: 'the message above' }
    out.push(m)
  }
  return out
}

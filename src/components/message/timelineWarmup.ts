// The timeline drawn once, hidden, while the app is idle, ahead of the first
// conversation.
//
// Script engines compile a function at its first call. Opening the first
// conversation of a session would otherwise compile, inside the click, all that
// draws it: the list, its bubbles, the parse and formats of their text, the
// virtualiser and the scroll controller (in Chromium about 330 functions, a
// third of that first opening's time). A few hidden messages of each kind drawn
// once, and taken down again, move that work to a moment when nothing waits on
// it; every later conversation finds the code ready, as the second one always did.
// The list is drawn a few times over: the engine compiles a function with its
// optimisations only once it has run often enough, and after one drawing a
// screen of bubbles still runs in its first, slower tier (about a sixth of the
// first opening's time in Chromium).
import { createVNode, render, type AppContext } from 'vue'
import type { Message } from '@/types/message'
import MessageList from './MessageList.vue'

const SELF = 'warm-self'
const OTHER = 'warm-other'
const ROUNDS = 4

function sample(): Message[] {
  const day = Date.UTC(2026, 0, 1, 9)
  const at = (i: number) => new Date(day + (i < 4 ? i : 24 * 60 + i) * 60_000).toISOString()
  const base = (i: number, sender: string, content: string): Message => ({
    id: `warm-${i}`,
    channel_id: 'warm',
    seq: i + 1,
    sender_id: sender,
    sender_name: sender === SELF ? 'Me' : 'Other',
    created_at: at(i),
    content,
    status: 'sent',
  })
  const texts = [
    'Morning, see https://example.com/a for the notes',
    'Can someone look at `useTimeline` today?',
    'Here:\n```sql\nSELECT id FROM channels WHERE team_id = ? ORDER BY name\n```',
    '```md\n# Notes\n\n- one **two**\n\n> three\n```',
    'ថ្ងៃនេះ 今天 🙏 ' + 'a longer line of text that wraps '.repeat(4),
    'Thanks @Other',
    'Done',
  ]
  const list = texts.map((text, i) => base(i, i % 3 === 2 ? SELF : OTHER, text))
  list[5]!.mentions = [{ kind: 'user', start_offset: 7, length: 6, user_id: OTHER, display_name: 'Other' }]
  list[3]!.reactions = [{ emoji: '👍', count: 2, reacted: true }]
  list[4]!.reply_to = { id: 'warm-3', sender_name: 'Other', content: 'Notes' }
  list[1]!.reply_count = 2
  list[6]!.read_by = [OTHER]
  list[6]!.sender_id = SELF
  list.push({ ...base(7, OTHER, ''), kind: 'member_left', event_user_id: OTHER, event_user_name: 'Other' })
  return list
}

const frame = () => new Promise<void>((done) => requestAnimationFrame(() => done()))

/**
 * Draws a hidden list of sample messages in the app's context (its stores and
 * texts), lets its first frames run, and takes it down again.
 */
export async function warmTimeline(context: AppContext, root: Document = document): Promise<void> {
  const box = root.createElement('div')
  box.setAttribute('aria-hidden', 'true')
  box.inert = true
  // The size of the window, which the first real list is placed for before its
  // own size is known; laid out, so that measuring and scrolling run as well.
  box.style.cssText = `position:fixed;top:0;left:0;width:${window.innerWidth}px;height:${window.innerHeight}px;visibility:hidden;pointer-events:none;contain:strict;z-index:-1`
  root.body.append(box)
  try {
    for (let round = 0; round < ROUNDS; round++) {
      const list = createVNode(MessageList, { messages: sample(), userId: SELF, settled: true, scrollKey: 'warm' })
      list.appContext = context
      render(list, box)
      // The frames after the first paint: the rows beyond the screen, the rest of
      // the messages, the settling at the bottom.
      for (let i = 0; i < 4; i++) await frame()
      render(null, box)
    }
  } finally {
    render(null, box)
    box.remove()
  }
}

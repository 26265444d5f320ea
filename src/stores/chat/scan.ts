// Scans over everything a channel state holds (the list, thread roots and replies,
// the pinned list). The tests run on the raw objects, which is many times faster
// than reading through the reactive proxies; the hits come back reactive, so
// changes made to them show on screen.
import { reactive, toRaw } from 'vue'
import type { Message } from '../../types/message'
import type { ChannelChatState } from './state'

/** Each loaded message of the state that passes `test`, once even when two lists hold the same object. */
export function matching(s: ChannelChatState, test: (m: Message) => boolean): Message[] {
  const raw = toRaw(s)
  const hits = new Set<Message>()
  const collect = (list: readonly Message[]) => {
    for (let i = 0; i < list.length; i++) if (test(list[i])) hits.add(list[i])
  }
  collect(toRaw(raw.messages))
  for (const thread of toRaw(raw.threads).values()) {
    const t = toRaw(thread)
    if (t.root) collect([toRaw(t.root)])
    collect(toRaw(t.replies))
  }
  collect(toRaw(raw.pinned))
  return [...hits].map((m) => reactive(m) as Message)
}

/** Every loaded copy of a message in a channel state, in the order list, threads, pinned list. */
export function everyCopy(s: ChannelChatState, id: string): Message[] {
  return matching(s, (m) => m.id === id)
}

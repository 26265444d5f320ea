// Sequence order of the chat store's lists (channel messages, thread replies).
// Every insert goes through `insertBySeq`, so each list stays sorted by its order
// key: sequenced messages ascending by seq, equal seqs in arrival order, and
// messages without a seq (local, pending ones) gathered at the end.
//
// The searches read the raw array behind a reactive list: they only compare
// keys and ids, and reading tens of thousands of entries through the reactive
// proxy would cost more than the search itself.
import { toRaw } from 'vue'
import type { Message } from '../../types/message'

/** The order key of a message without a finite seq: the largest exact integer of a double. */
export const UNSEQUENCED_KEY = Number.MAX_SAFE_INTEGER

export function orderKey(message: Pick<Message, 'seq'>): number {
  const seq = message.seq
  return typeof seq === 'number' && Number.isFinite(seq) ? seq : UNSEQUENCED_KEY
}

export function hasSeq(message: Pick<Message, 'seq'>): message is Message & { seq: number } {
  return typeof message.seq === 'number' && Number.isFinite(message.seq)
}

/** The first index whose order key is strictly greater than `key` (binary search). */
export function upperBound(list: readonly Pick<Message, 'seq'>[], key: number): number {
  list = toRaw(list)
  let lo = 0
  let hi = list.length
  while (lo < hi) {
    const mid = (lo + hi) >>> 1
    if (orderKey(list[mid]) <= key) lo = mid + 1
    else hi = mid
  }
  return hi
}

/** Inserts after every entry whose order key is not greater than the message's; returns the index. */
export function insertBySeq<T extends Pick<Message, 'seq'>>(list: T[], message: T): number {
  const at = upperBound(list, orderKey(message))
  if (at === list.length) list.push(message)
  else list.splice(at, 0, message)
  return at
}

/**
 * Where the unsequenced tail begins. Local copies never carry a seq, so every
 * pending or failed message of a list sits at or after this index.
 */
export function unsequencedStart(list: readonly Pick<Message, 'seq'>[]): number {
  return upperBound(list, UNSEQUENCED_KEY - 1)
}

/**
 * Index of the entry with this id, or -1. A service message is looked for among
 * the entries of its own seq (a message keeps its seq), anything else by a scan.
 */
export function indexOfMessage(list: readonly Message[], id: string, seq?: number | null): number {
  list = toRaw(list)
  if (typeof seq === 'number' && Number.isFinite(seq)) {
    for (let i = upperBound(list, seq - 1); i < list.length && orderKey(list[i]) === seq; i++) {
      if (list[i].id === id) return i
    }
    return -1
  }
  return list.findIndex((m) => m.id === id)
}

/** The first entry with a seq (the oldest loaded sequenced message), if any. */
export function firstSequenced(list: readonly Message[]): (Message & { seq: number }) | undefined {
  const first = list[0]
  return first && hasSeq(first) ? first : undefined
}

/** Whether the messages form a run older than the list: all sequenced, strictly increasing, below its first key. */
export function isOlderRun(run: readonly Message[], list: readonly Message[]): boolean {
  if (run.length === 0) return false
  let previous = -Infinity
  for (const m of run) {
    if (!hasSeq(m) || m.seq <= previous) return false
    previous = m.seq
  }
  return list.length === 0 || previous < orderKey(list[0])
}

/** The largest seq among the messages, or `floor` when none is larger. */
export function maxSeq(messages: readonly Message[], floor = 0): number {
  let top = floor
  for (const m of messages) if (hasSeq(m) && m.seq > top) top = m.seq
  return top
}

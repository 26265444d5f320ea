// Figures of the channel and unread stores against plain code over the same data.
// "Ours" goes through the real Pinia stores (reactive list, computed getters,
// normalised records); the reference filters, sorts and maps a plain array with
// the same comparators, so a ratio is the cost of the store around the work.
import { createPinia, setActivePinia } from 'pinia'
import { it } from 'vitest'
import { useChannelsStore } from '../../src/stores/channels'
import { useSessionStore } from '../../src/stores/session'
import { useUnreadStore } from '../../src/stores/unread'
import { useWorkspacesStore } from '../../src/stores/workspaces'
import { enterTeam, sessionUser } from '../../src/stores/__tests__/signedIn'
import type { Channel } from '../../src/types/channel'
import { compareDirects, compareNames, comparePinned, compareRecency, compareRooms } from '../../src/utils/channelOrder'
import { FigureTable } from '../lib/figures'

const CHANNELS = 1000
const HYDRATED = 500
const ROUNDS = 200

const iso = (n: number) => new Date(Date.UTC(2026, 0, 1) + n * 60_000).toISOString()

/** A team's list: four rooms in five, one direct in five; some pinned, archived, hidden or not joined. */
function channelList(count: number): Channel[] {
  return Array.from({ length: count }, (_, i) => {
    const isDirect = i % 5 === 4
    return {
      id: `c${i}`,
      team_id: 't',
      name: isDirect ? '' : `room ${(i * 7919) % count}`,
      created_by: 'u0',
      created_at: iso(0),
      is_default: i === 0,
      is_archived: !isDirect && i % 37 === 3,
      is_member: isDirect || i % 11 !== 5,
      last_message_seq: (i * 31) % 997,
      last_read_seq: (i * 29) % 997,
      member_count: 5,
      role: 'member',
      kind: isDirect ? 'direct' : i % 13 === 1 ? 'announcement' : 'standard',
      last_message:
        i % 9 === 0
          ? null
          : { id: `m${i}`, seq: (i * 31) % 997, created_at: iso((i * 7) % 5000), sender_id: 'u1', is_read: false },
      pinned_at: i % 17 === 2 ? iso(i) : null,
      pin_position: i % 34 === 2 ? i % 7 : null,
      hidden_at: isDirect && i % 23 === 9 ? iso(i) : null,
      notify_level: 'all',
      unread_mentions: i % 19 === 0 ? 2 : 0,
      peer: isDirect ? { id: `u${i}`, display_name: `Person ${i}`, avatar_url: null } : null,
    } satisfies Channel
  })
}

function readable(c: Channel) {
  return c.is_member !== false && !c.is_archived
}

/** The same lists from a plain array. */
function plainLists(list: Channel[]) {
  const rooms = list.filter((c) => c.kind !== 'direct')
  const open = rooms.filter(readable)
  return [
    open.slice().sort(compareRooms),
    open.filter((c) => c.pinned_at !== null).sort(comparePinned),
    rooms.filter((c) => c.is_archived).sort((a, b) => compareNames(a.name, b.name)),
    list.filter((c) => c.kind === 'direct' && c.hidden_at === null).sort(compareDirects),
    list.filter((c) => c.kind === 'direct' && c.hidden_at !== null).sort(compareRecency),
    (open.find((c) => c.is_default) ?? open[0])?.id,
  ]
}

/** The plain form of hydrate: newest seq, markers, synced markers, mentions and directs of the member channels. */
function plainHydrate(list: Channel[], markers: Map<string, number>) {
  const latest = new Map<string, number>()
  const read = new Map(markers)
  const synced = new Map<string, number>()
  const mentions = new Map<string, number>()
  const directs = new Set<string>()
  for (const c of list) {
    if (c.is_member === false) continue
    latest.set(c.id, c.last_message_seq)
    if (c.kind === 'direct') directs.add(c.id)
    if (typeof c.last_read_seq === 'number') {
      synced.set(c.id, c.last_read_seq)
      if (c.last_read_seq > (read.get(c.id) ?? 0)) read.set(c.id, c.last_read_seq)
    }
    if (c.unread_mentions) mentions.set(c.id, c.unread_mentions)
  }
  let total = 0
  for (const [id, seq] of latest) total += Math.max(0, seq - (read.get(id) ?? 0))
  return total
}

/** Runs the work once to warm the engine up, then the best of three timed runs (the machine is shared). */
function time(fn: () => unknown): number {
  fn()
  let best = Infinity
  for (let run = 0; run < 3; run++) {
    const start = performance.now()
    fn()
    best = Math.min(best, performance.now() - start)
  }
  return best
}

it('team stores', () => {
  console.warn = () => {}
  setActivePinia(createPinia())
  enterTeam(
    { session: useSessionStore(), workspaces: useWorkspacesStore() },
    sessionUser({ id: 'u0', phone: '', team_id: 't' }),
    { id: 't' },
  )
  const channels = useChannelsStore()
  const unread = useUnreadStore()
  const base = channelList(CHANNELS)
  const table = new FigureTable({ widths: [47, 11, 12], headings: ['ours (ms)', 'plain (ms)'], digits: 3 })

  // Each round a new last message arrives in one channel and every list is read again,
  // as the sidebar does on a live message.
  const readLists = () => [
    channels.switchable,
    channels.pinned,
    channels.archived,
    channels.directs,
    channels.hiddenDirects,
    channels.defaultChannelId,
  ]
  channels.channels = base
  readLists()
  let plain = base
  plainLists(plain)
  let arrivals = 0
  const message = (r: number) => ({
    id: `n${r}`,
    channel_id: `c${r % CHANNELS}`,
    seq: 10_000 + ++arrivals,
    sender_id: 'u1',
    created_at: iso(9000 + arrivals),
  })
  const getters = time(() => {
    for (let r = 0; r < ROUNDS; r++) {
      channels.noteLastMessage(`c${r % CHANNELS}`, message(r))
      readLists()
    }
  })
  const gettersRef = time(() => {
    for (let r = 0; r < ROUNDS; r++) {
      const m = message(r)
      plain = plain.map((c) => (c.id === m.channel_id ? { ...c, last_message: { ...m, is_read: false } } : c))
      plainLists(plain)
    }
  })
  table.row(
    `list getters, ${CHANNELS.toLocaleString('en')} channels, mean of ${ROUNDS}`,
    getters / ROUNDS,
    gettersRef / ROUNDS,
  )

  const half = base.slice(0, HYDRATED)
  const markers = new Map<string, number>()
  void unread.load('t')
  unread.hydrate(half)
  plainHydrate(half, markers)
  const hydrate = time(() => {
    for (let r = 0; r < ROUNDS; r++) {
      unread.hydrate(half)
      void unread.totalUnread
    }
  })
  const hydrateRef = time(() => {
    for (let r = 0; r < ROUNDS; r++) plainHydrate(half, markers)
  })
  table.row(`unread hydrate, ${HYDRATED} channels, mean of ${ROUNDS}`, hydrate / ROUNDS, hydrateRef / ROUNDS)
  unread.reset()

  console.log(String(table))
})

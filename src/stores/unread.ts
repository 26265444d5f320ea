// Unread counts and read markers of the current team's channels. A channel's count
// is the distance between the newest seq the client knows and the user's marker;
// markers are stored on the device (debounced) and synced to the service (debounced).
import { defineStore } from 'pinia'
import { computed, shallowRef, triggerRef } from 'vue'
import { putChannelRead } from '@/api/channels'
import { getStoredValue, makeLastReadSeqKey, setStoredValue } from '@/services/storage'
import type { Channel } from '@/types/channel'
import { useBoardNotificationsStore } from './boardNotifications'

export const UNREAD_PERSIST_DELAY_MS = 500
export const READ_SYNC_DELAY_MS = 1500

/** The stored form: channel id to read marker. */
export type LastReadMap = Record<string, number>

type SeqMap = Map<string, number>

/** Reads the stored form; anything but a JSON object gives no markers, and only finite numbers count. */
export function parseLastReadMap(text: string | null): SeqMap {
  const out: SeqMap = new Map()
  if (!text) return out
  let parsed: unknown
  try {
    parsed = JSON.parse(text)
  } catch {
    return out
  }
  if (parsed === null || typeof parsed !== 'object' || Array.isArray(parsed)) return out
  for (const [id, value] of Object.entries(parsed)) {
    if (typeof value === 'number' && Number.isFinite(value)) out.set(id, value)
  }
  return out
}

function isFiniteNumber(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value)
}

export const useUnreadStore = defineStore('unread', () => {
  const boardNotifications = useBoardNotificationsStore()

  // Plain maps behind shallow refs: changed in place and announced with triggerRef,
  // so a burst of messages does not copy the maps or wrap them in proxies.
  const latestSeq = shallowRef<SeqMap>(new Map())
  const lastReadSeq = shallowRef<SeqMap>(new Map())
  const syncedSeq = shallowRef<SeqMap>(new Map())
  const mentionCounts = shallowRef<SeqMap>(new Map())
  const directIds = shallowRef<Set<string>>(new Set())
  // Seqs that live messages brought beyond what the last channel list reported. A list
  // is the service's truth (it no longer counts deleted messages), except for messages
  // that arrived while it was on its way: those are kept from here until a list has them.
  const liveSeq: SeqMap = new Map()

  let teamId = ''
  // Bumped by every team change and reset, so that a sync answer of an earlier team is dropped.
  let generation = 0
  let persistTimer: ReturnType<typeof setTimeout> | null = null
  let syncTimer: ReturnType<typeof setTimeout> | null = null
  const pendingSync = new Set<string>()

  const counts = computed(() => {
    const out = new Map<string, number>()
    const read = lastReadSeq.value
    for (const [id, latest] of latestSeq.value) {
      const n = latest - (read.get(id) ?? 0)
      if (n > 0) out.set(id, n)
    }
    return out
  })

  // Lookups rather than store actions: every row of a list reads them, and an
  // action call costs an argument copy, two sets and the action subscribers' round.
  const countFor = computed(() => {
    const map = counts.value
    return (channelId: string): number => map.get(channelId) ?? 0
  })
  const mentionCountFor = computed(() => {
    const map = mentionCounts.value
    return (channelId: string): number => map.get(channelId) ?? 0
  })

  const totalUnread = computed(() => sumOf(counts.value.values()))
  const totalMentions = computed(() => sumOf(mentionCounts.value.values()))

  function totalOthers(channelId: string): number {
    return totalUnread.value - countFor.value(channelId)
  }

  const tabBadges = computed(() => {
    let home = 0
    let dm = 0
    const directs = directIds.value
    for (const [id, n] of counts.value) {
      if (directs.has(id)) dm += n
      else home += n
    }
    return { '/home': home, '/dm': dm, '/inbox': totalMentions.value + boardNotifications.unreadCount }
  })

  async function load(team: string): Promise<void> {
    if (!team || team === teamId) return
    teamId = team
    generation++
    cancelSync()
    syncedSeq.value = new Map()
    lastReadSeq.value = new Map()
    const stored = parseLastReadMap(await getStoredValue(makeLastReadSeqKey(team)).catch(() => null))
    if (teamId !== team) return
    // Markers moved while the stored form was read stay if they are further on.
    const markers = lastReadSeq.value
    for (const [id, seq] of stored) if (seq > (markers.get(id) ?? 0)) markers.set(id, seq)
    triggerRef(lastReadSeq)
  }

  function hydrate(channels: readonly Channel[]): void {
    // Only member channels keep a newest seq, so the map is built afresh from them.
    const latest: SeqMap = new Map()
    const markers = new Map(lastReadSeq.value)
    const synced = new Map(syncedSeq.value)
    const mentions: SeqMap = new Map()
    const directs = new Set<string>()
    const toSync: string[] = []
    let dirty = false

    for (const channel of channels) {
      if (channel.is_member === false) continue
      const id = channel.id
      if (channel.kind === 'direct') directs.add(id)
      const served = isFiniteNumber(channel.last_message_seq) ? channel.last_message_seq : 0
      const live = liveSeq.get(id) ?? 0
      if (live <= served) liveSeq.delete(id)
      const newest = Math.max(live, latest.get(id) ?? 0, served)
      latest.set(id, newest)

      const marker = channel.last_read_seq
      let local = markers.get(id) ?? 0
      if (isFiniteNumber(marker)) {
        synced.set(id, Math.max(synced.get(id) ?? 0, marker))
        if (marker > local) {
          markers.set(id, marker)
          local = marker
          dirty = true
        } else if (local > (synced.get(id) ?? 0)) {
          toSync.push(id)
        }
      }
      // The service counted these mentions against its own marker. When the device
      // has read further, up to the newest message, the list predates that read (a
      // load that began before the read reached the service): its count is stale.
      const staleMentions = isFiniteNumber(marker) && local > marker && local >= newest
      if (channel.unread_mentions && !staleMentions) mentions.set(id, channel.unread_mentions)
    }

    latestSeq.value = latest
    lastReadSeq.value = markers
    syncedSeq.value = synced
    mentionCounts.value = mentions
    directIds.value = directs
    if (dirty) schedulePersist()
    for (const id of toSync) scheduleSync(id)
  }

  function noteMessage(channelId: string, seq: number): void {
    if (!channelId || !isFiniteNumber(seq) || seq <= (latestSeq.value.get(channelId) ?? 0)) return
    latestSeq.value.set(channelId, seq)
    liveSeq.set(channelId, seq)
    triggerRef(latestSeq)
  }

  /**
   * A message of the channel is gone (its seq when known). A live seq it brought no
   * longer holds the count up. Answers whether the count may now include it: the
   * newest seq is unread and the deleted message may be that newest one. Only the
   * service knows the message before it, so the caller reloads the list then.
   */
  function noteDeleted(channelId: string, seq?: number): boolean {
    if (!channelId) return false
    const live = liveSeq.get(channelId)
    if (live !== undefined && (seq === undefined || live === seq)) liveSeq.delete(channelId)
    const latest = latestSeq.value.get(channelId) ?? 0
    return latest > (lastReadSeq.value.get(channelId) ?? 0) && (seq === undefined || seq >= latest)
  }

  function noteMention(channelId: string): void {
    if (!channelId) return
    mentionCounts.value.set(channelId, (mentionCounts.value.get(channelId) ?? 0) + 1)
    triggerRef(mentionCounts)
  }

  function markChannelRead(channelId: string): void {
    if (!channelId) return
    if (mentionCounts.value.delete(channelId)) triggerRef(mentionCounts)
    const latest = latestSeq.value.get(channelId) ?? 0
    let marker = lastReadSeq.value.get(channelId) ?? 0
    if (latest > marker) {
      marker = latest
      lastReadSeq.value.set(channelId, marker)
      triggerRef(lastReadSeq)
      schedulePersist()
    }
    if (marker > (syncedSeq.value.get(channelId) ?? 0)) scheduleSync(channelId)
  }

  function forget(channelId: string): void {
    for (const map of [latestSeq, lastReadSeq, syncedSeq, mentionCounts]) {
      if (map.value.delete(channelId)) triggerRef(map)
    }
    liveSeq.delete(channelId)
    pendingSync.delete(channelId)
    schedulePersist()
  }

  function schedulePersist(): void {
    if (!teamId) return
    if (persistTimer !== null) clearTimeout(persistTimer)
    persistTimer = setTimeout(flush, UNREAD_PERSIST_DELAY_MS)
  }

  function flush(): void {
    if (persistTimer !== null) clearTimeout(persistTimer)
    persistTimer = null
    if (!teamId) return
    const form: LastReadMap = Object.fromEntries(lastReadSeq.value)
    setStoredValue(makeLastReadSeqKey(teamId), JSON.stringify(form)).catch(() => {
      // The next change writes the whole form again.
    })
  }

  function scheduleSync(channelId: string): void {
    if (!teamId || !channelId) return
    pendingSync.add(channelId)
    if (syncTimer !== null) clearTimeout(syncTimer)
    syncTimer = setTimeout(sendSync, READ_SYNC_DELAY_MS)
  }

  function cancelSync(): void {
    if (syncTimer !== null) clearTimeout(syncTimer)
    syncTimer = null
    pendingSync.clear()
  }

  function sendSync(): void {
    syncTimer = null
    const channels = [...pendingSync]
    pendingSync.clear()
    for (const id of channels) {
      const seq = lastReadSeq.value.get(id) ?? 0
      if (seq > (syncedSeq.value.get(id) ?? 0)) void syncChannel(teamId, id, seq)
    }
  }

  async function syncChannel(team: string, channelId: string, seq: number): Promise<void> {
    const sentIn = generation
    let confirmed = seq
    try {
      const reply = await putChannelRead(team, channelId, seq)
      if (isFiniteNumber(reply?.last_read_seq)) confirmed = reply.last_read_seq
    } catch {
      // The channel syncs again at its next read or at the next list that finds it ahead.
      return
    }
    // Replies of one batch may come back in any order, and one may outlive a team
    // switch: the synced marker only moves up, and only for the team it was sent for.
    if (generation !== sentIn || confirmed <= (syncedSeq.value.get(channelId) ?? 0)) return
    syncedSeq.value.set(channelId, confirmed)
    triggerRef(syncedSeq)
  }

  function reset(): void {
    if (persistTimer !== null) clearTimeout(persistTimer)
    persistTimer = null
    cancelSync()
    generation++
    teamId = ''
    latestSeq.value = new Map()
    liveSeq.clear()
    lastReadSeq.value = new Map()
    syncedSeq.value = new Map()
    mentionCounts.value = new Map()
    directIds.value = new Set()
  }

  return {
    latestSeq,
    lastReadSeq,
    syncedSeq,
    mentionCounts,
    counts,
    countFor,
    mentionCountFor,
    totalUnread,
    totalMentions,
    totalOthers,
    tabBadges,
    load,
    hydrate,
    noteMessage,
    noteMention,
    noteDeleted,
    markChannelRead,
    forget,
    flush,
    reset,
  }
})

function sumOf(values: Iterable<number>): number {
  let sum = 0
  for (const n of values) sum += n
  return sum
}

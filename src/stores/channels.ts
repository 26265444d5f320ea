// The conversations of the current team: rooms and directs, which one is open,
// which one the files view shows, a direct being drafted, and the member lists of
// channels opened in details. The user's own list changes (pin, order, hide,
// notify level) apply at once and are rolled back when the service refuses them.
import { defineStore } from 'pinia'
import { computed, ref, shallowRef } from 'vue'
import {
  deleteChannelHide,
  deleteChannelMember,
  deleteChannelPin,
  deleteTeamChannel,
  getChannelMembers,
  getTeamChannels,
  getTeamDms,
  patchChannelMember,
  patchTeamChannel,
  postChannelMember,
  postTeamChannel,
  postTeamDm,
  putChannelHide,
  putChannelNotify,
  putChannelPin,
  putPinnedChannelsOrder,
} from '@/api/channels'
import { onSocketMessage, type SocketMessage } from '@/services/socket'
import {
  getStoredValue,
  makeActiveChannelKey,
  makeChannelsKey,
  makeFilesChannelKey,
  removeStoredValue,
  setStoredValue,
} from '@/services/storage'
import type { Call } from '@/types/call'
import {
  NOTIFY_LEVELS,
  isValidChannel,
  normalizeChannel,
  type Channel,
  type ChannelLastMessage,
  type ChannelMember,
  type NotifyLevel,
} from '@/types/channel'
import type { Message } from '@/types/message'
import type { Person } from '@/types/person'
import { compareDirects, comparePinned, compareRecency, compareRooms, rankNames } from '@/utils/channelOrder'
import { addListener, callEach } from '@/utils/listeners'
import { errorKeyOf } from './errorKey'
import { useSessionStore } from './session'
import { createTeamGuard } from './teamGuard'
import { useUnreadStore } from './unread'
import { useWorkspacesStore } from './workspaces'

export type ChannelPatch = { name?: string; description?: string } | { is_archived: boolean }

interface MembershipChange {
  channel_id?: unknown
  user_id?: unknown
  action?: unknown
}

/** The stored list: only valid channels, normalised; anything unreadable is no list. */
export function parseStoredChannels(text: string | null): Channel[] {
  if (!text) return []
  let parsed: unknown
  try {
    parsed = JSON.parse(text)
  } catch {
    return []
  }
  return Array.isArray(parsed) ? parsed.filter(isValidChannel).map(normalizeChannel) : []
}

/** A list from the service, normalised; entries that are not channel objects at all are left out. */
function replyChannels(list: unknown): Channel[] {
  if (!Array.isArray(list)) return []
  return list
    .filter((c): c is Channel => c !== null && typeof c === 'object' && typeof c.id === 'string' && c.id !== '')
    .map(normalizeChannel)
}

function replyChannel(reply: { channel?: unknown } | null): Channel | null {
  return replyChannels([reply?.channel])[0] ?? null
}

function isMemberChannel(channel: Channel | undefined): channel is Channel {
  return channel !== undefined && channel.is_member !== false
}

function readable(channel: Channel): boolean {
  return channel.is_member !== false && !channel.is_archived
}

/** The preview of a root message for the lists. */
export function lastMessageOf(message: Message): ChannelLastMessage {
  return {
    sender_id: message.sender_id,
    sender_name: message.sender_name,
    content: message.content,
    voice_url: message.voice_url,
    file_url: message.file_url,
    file_name: message.file_name,
    file_mime_type: message.file_mime_type,
    kind: message.kind ?? 'user',
    event_user_name: message.event_user_name,
    call: message.call,
    seq: message.seq as number,
    created_at: message.created_at,
    id: message.id,
    is_read: false,
  }
}

export const useChannelsStore = defineStore('channels', () => {
  const session = useSessionStore()
  const workspaces = useWorkspacesStore()
  const unread = useUnreadStore()
  const guard = createTeamGuard()

  // Channel records are replaced, never changed in place, so the list can stay a
  // shallow ref: a thousand channels are sorted without reactive proxies.
  const channels = shallowRef<Channel[]>([])
  const membersByChannel = ref<Record<string, ChannelMember[]>>({})
  const activeChannelId = ref('')
  const filesChannelId = ref('')
  const loading = ref(false)
  const error = ref('')
  const ready = ref(false)
  const directsReady = ref(false)
  const draftPeer = ref<Person | null>(null)

  let directsLoad: Promise<void> | null = null
  const droppedListeners: ((channelId: string) => void)[] = []
  const rejoinedListeners: ((channelId: string) => unknown)[] = []

  // --- derived ---------------------------------------------------------------

  const index = computed(() => new Map(channels.value.map((c) => [c.id, c])))
  const isDraftDirect = computed(() => draftPeer.value !== null)
  const active = computed(() => index.value.get(activeChannelId.value) ?? null)
  const activeName = computed(() => {
    if (draftPeer.value) return draftPeer.value.display_name
    const c = active.value
    if (!c) return ''
    if (c.kind === 'direct') return c.peer?.display_name ?? ''
    return c.name
  })
  const isActiveArchived = computed(() => active.value?.is_archived === true)
  const isActiveAdmin = computed(() => active.value?.role === 'admin')
  const isActiveAnnouncement = computed(() => active.value?.kind === 'announcement')
  const canAnnounceInActive = computed(
    () => isActiveAdmin.value || workspaces.currentRole === 'owner' || workspaces.currentRole === 'admin',
  )
  const isActiveDirectPeerRemoved = computed(() => {
    if (draftPeer.value) return draftPeer.value.is_active === false
    const c = active.value
    return c?.kind === 'direct' && c.peer?.is_active === false
  })
  const canReplyInActiveThread = computed(() => !isActiveArchived.value && !isActiveDirectPeerRemoved.value)
  const canPostInActive = computed(
    () => canReplyInActiveThread.value && (!isActiveAnnouncement.value || canAnnounceInActive.value),
  )

  const rooms = computed(() => channels.value.filter((c) => c.kind !== 'direct'))
  // Only a room the user can read: falling back to one they are not in, or one
  // that is archived, would open a conversation they cannot use.
  const defaultChannelId = computed(() => {
    const open = rooms.value.filter(readable)
    return (open.find((c) => c.is_default) ?? open[0])?.id ?? ''
  })
  // The names change far more rarely than the list (every message replaces a
  // record): their order is computed once per set of names and reused.
  const roomNames = computed(() => rooms.value.map((c) => c.name).join('\u0000'))
  const byName = computed(() => rankNames(roomNames.value.split('\u0000')))
  const switchable = computed(() => {
    const order = byName.value
    return rooms.value.filter(readable).sort((a, b) => compareRooms(a, b, order))
  })
  const pinned = computed(() => rooms.value.filter((c) => readable(c) && c.pinned_at !== null).sort(comparePinned))
  const archived = computed(() => {
    const order = byName.value
    return rooms.value.filter((c) => c.is_archived).sort((a, b) => order(a.name, b.name))
  })
  const directList = computed(() => channels.value.filter((c) => c.kind === 'direct'))
  const directs = computed(() => directList.value.filter((c) => c.hidden_at === null).sort(compareDirects))
  const hiddenDirects = computed(() => directList.value.filter((c) => c.hidden_at !== null).sort(compareRecency))

  function byId(id: string): Channel | null {
    return index.value.get(id) ?? null
  }

  function directByPeer(personId: string): Channel | null {
    return directList.value.find((c) => c.peer?.id === personId) ?? null
  }

  // --- list bookkeeping ----------------------------------------------------

  function keyFor(build: (teamId: string, userId: string) => string, teamId: string): string | null {
    const userId = session.userId()
    return teamId && userId ? build(teamId, userId) : null
  }

  function storeList(teamId = workspaces.currentId): void {
    const key = keyFor(makeChannelsKey, teamId)
    if (key) setStoredValue(key, JSON.stringify(channels.value)).catch(() => {})
  }

  /** Replaces the entry with that id (appends when absent); returns the entry it replaced. */
  function put(channel: Channel): Channel | undefined {
    const list = channels.value
    const i = list.findIndex((c) => c.id === channel.id)
    if (i < 0) {
      channels.value = [...list, channel]
      return undefined
    }
    const previous = list[i]
    const next = list.slice()
    next[i] = channel
    channels.value = next
    return previous
  }

  function update(id: string, change: (c: Channel) => Channel): Channel | undefined {
    const current = index.value.get(id)
    if (!current) return undefined
    put(change(current))
    return current
  }

  function removeChannel(id: string): void {
    channels.value = channels.value.filter((c) => c.id !== id)
    if (id in membersByChannel.value) {
      const { [id]: _gone, ...rest } = membersByChannel.value
      membersByChannel.value = rest
    }
    unread.forget(id)
  }

  async function mergeIntoUnread(teamId: string): Promise<void> {
    await unread.load(teamId)
    unread.hydrate(channels.value)
  }

  // --- loading -------------------------------------------------------------

  async function loadChannels(teamId: string, options: { background?: boolean } = {}): Promise<void> {
    const current = guard.begin(teamId)
    if (!options.background) {
      loading.value = true
      error.value = ''
    }
    try {
      const reply = await getTeamChannels(teamId)
      if (!current()) return
      channels.value = [...directList.value, ...replyChannels(reply?.channels)]
      ready.value = true
      loadDirects(teamId).catch(() => {})
      storeList(teamId)
      await mergeIntoUnread(teamId)
      if (!current()) return
      await ensureValidSelection(teamId)
    } catch (e) {
      if (current() && !options.background) error.value = errorKeyOf(e)
      throw e
    } finally {
      if (current.live() && !options.background) loading.value = false
    }
  }

  function loadDirects(teamId: string): Promise<void> {
    const run = (async () => {
      const current = guard.begin(teamId)
      const reply = await getTeamDms(teamId)
      if (!current()) return
      channels.value = [...rooms.value, ...replyChannels(reply?.channels)]
      directsReady.value = true
      storeList(teamId)
      await mergeIntoUnread(teamId)
    })()
    directsLoad = run
    const forget = () => {
      if (directsLoad === run) directsLoad = null
    }
    run.then(forget, forget)
    return run
  }

  function ensureDirects(teamId: string): Promise<void> {
    if (directsReady.value) return Promise.resolve()
    return directsLoad ?? loadDirects(teamId)
  }

  async function restoreOffline(teamId: string): Promise<void> {
    if (ready.value) return
    const current = guard.begin(teamId)
    const listKey = keyFor(makeChannelsKey, teamId)
    const activeKey = keyFor(makeActiveChannelKey, teamId)
    const [storedList, storedActive] = await Promise.all([readKey(listKey), readKey(activeKey)])
    if (!current() || ready.value) return
    const restored = parseStoredChannels(storedList)
    if (channels.value.length === 0 && restored.length > 0) {
      channels.value = restored
      await mergeIntoUnread(teamId)
      if (!current()) return
    }
    if (activeChannelId.value) return
    if (channels.value.length > 0) {
      activeChannelId.value = memberChannelOr(storedActive ?? '', defaultChannelId.value)
    } else {
      activeChannelId.value = storedActive ?? ''
    }
  }

  async function restoreActive(teamId: string): Promise<void> {
    const stored = await readKey(keyFor(makeActiveChannelKey, teamId))
    const id = memberChannelOr(stored ?? '', defaultChannelId.value)
    if (id) activeChannelId.value = id
  }

  async function restoreFilesChannel(teamId: string): Promise<void> {
    if (filesChannelId.value) return
    const stored = (await readKey(keyFor(makeFilesChannelKey, teamId))) ?? ''
    if (filesChannelId.value) return
    filesChannelId.value = channels.value.length === 0 ? stored : memberChannelOr(stored, defaultChannelId.value)
  }

  function memberChannelOr(id: string, fallback: string): string {
    return id && isMemberChannel(index.value.get(id)) ? id : fallback
  }

  async function readKey(key: string | null): Promise<string | null> {
    if (!key) return null
    try {
      return await getStoredValue(key)
    } catch {
      return null
    }
  }

  // --- selection -------------------------------------------------------------

  function select(target: typeof activeChannelId, build: typeof makeActiveChannelKey, teamId: string, id: string) {
    if (!id || id === target.value) return
    target.value = id
    const key = keyFor(build, teamId)
    if (key) setStoredValue(key, id).catch(() => {})
  }

  function switchChannel(teamId: string, channelId: string): void {
    select(activeChannelId, makeActiveChannelKey, teamId, channelId)
  }

  function setFilesChannel(teamId: string, channelId: string): void {
    select(filesChannelId, makeFilesChannelKey, teamId, channelId)
  }

  async function ensureValidSelection(teamId: string): Promise<void> {
    const fallback = defaultChannelId.value
    const fixes: Promise<unknown>[] = []
    for (const [target, build] of [
      [activeChannelId, makeActiveChannelKey],
      [filesChannelId, makeFilesChannelKey],
    ] as const) {
      if (!target.value || isMemberChannel(index.value.get(target.value))) continue
      target.value = fallback
      const key = keyFor(build, teamId)
      if (key) fixes.push((fallback ? setStoredValue(key, fallback) : removeStoredValue(key)).catch(() => {}))
    }
    await Promise.all(fixes)
  }

  /** After the open channel went away: the team's default becomes the open one. */
  function openDefaultIfActive(teamId: string, channelId: string): void {
    if (activeChannelId.value !== channelId) return
    const fallback = defaultChannelId.value
    if (fallback) switchChannel(teamId, fallback)
    else activeChannelId.value = ''
  }

  // --- direct conversations ------------------------------------------------

  async function findDirect(teamId: string, personId: string): Promise<Channel | null> {
    const found = directByPeer(personId)
    if (found || directsReady.value) return found
    try {
      await ensureDirects(teamId)
    } catch {
      // Without the list the draft path below still works.
    }
    return directByPeer(personId)
  }

  async function enterDirect(teamId: string, person: Person): Promise<string> {
    const channel = await findDirect(teamId, person.id)
    if (!channel) {
      startDirectDraft(person)
      return ''
    }
    clearDirectDraft()
    switchChannel(teamId, channel.id)
    return channel.id
  }

  function startDirectDraft(person: Person): void {
    draftPeer.value = person
    activeChannelId.value = ''
  }

  function clearDirectDraft(): void {
    draftPeer.value = null
  }

  async function ensureActiveChannel(): Promise<string> {
    const peer = draftPeer.value
    if (!peer) return activeChannelId.value
    const teamId = workspaces.currentId
    if (!teamId) return ''
    const current = guard.begin(teamId)
    const channel = replyChannel(await postTeamDm(teamId, peer.id))
    if (!channel) throw new Error('invalid direct conversation')
    if (!current()) return ''
    channels.value = [...channels.value.filter((c) => c.id !== channel.id), channel]
    clearDirectDraft()
    activeChannelId.value = channel.id
    storeList(teamId)
    return channel.id
  }

  function changePeer(userId: string, change: Partial<Person>): void {
    let changed = false
    channels.value = channels.value.map((c) => {
      if (c.kind !== 'direct' || c.peer?.id !== userId) return c
      changed = true
      return { ...c, peer: { ...c.peer, ...change } }
    })
    if (draftPeer.value?.id === userId) draftPeer.value = { ...draftPeer.value, ...change }
    if (changed) storeList()
  }

  function markPeerRemoved(userId: string): void {
    changePeer(userId, { is_active: false })
  }

  function setPeerAvatar(userId: string, url: string | null): void {
    changePeer(userId, { avatar_url: url })
  }

  // --- changes by the user ---------------------------------------------------

  async function createChannel(teamId: string, name: string, description: string): Promise<Channel> {
    const current = guard.begin(teamId)
    const channel = replyChannel(await postTeamChannel(teamId, name, description))
    if (!channel) throw new Error('invalid channel')
    if (current()) channels.value = [...channels.value, channel]
    return channel
  }

  async function updateChannel(teamId: string, channelId: string, patch: ChannelPatch): Promise<void> {
    const current = guard.begin(teamId)
    const channel = replyChannel(await patchTeamChannel(teamId, channelId, patch))
    if (!channel || !current()) return
    put(channel)
    if (channel.is_archived) openDefaultIfActive(teamId, channel.id)
  }

  /**
   * Applies a change at once, then asks the service; the service's channel replaces
   * the guess, and a refusal puts the previous entry back and propagates.
   */
  async function optimistic(
    teamId: string,
    channelId: string,
    change: (c: Channel) => Channel,
    request: () => Promise<{ channel?: unknown } | null>,
  ): Promise<void> {
    const current = guard.begin(teamId)
    const previous = update(channelId, change)
    if (!previous) return
    const guess = index.value.get(channelId)
    try {
      const channel = replyChannel(await request())
      if (!current()) return
      if (channel) put(channel)
      storeList(teamId)
    } catch (e) {
      // Only our own guess is undone: a newer change of the same channel stays.
      if (current() && index.value.get(channelId) === guess) put(previous)
      throw e
    }
  }

  function setPinned(teamId: string, channelId: string, pinned: boolean): Promise<void> {
    return optimistic(
      teamId,
      channelId,
      (c) => {
        if (!pinned) return { ...c, pinned_at: null, pin_position: null }
        let smallest = 0
        for (const other of channels.value) {
          if (other.pinned_at !== null && other.pin_position !== null) smallest = Math.min(smallest, other.pin_position)
        }
        return { ...c, pinned_at: new Date().toISOString(), pin_position: smallest - 1 }
      },
      () => (pinned ? putChannelPin(teamId, channelId) : deleteChannelPin(teamId, channelId)),
    )
  }

  function setDirectHidden(teamId: string, channelId: string, hidden: boolean): Promise<void> {
    return optimistic(
      teamId,
      channelId,
      (c) => ({ ...c, hidden_at: hidden ? new Date().toISOString() : null }),
      () => (hidden ? putChannelHide(teamId, channelId) : deleteChannelHide(teamId, channelId)),
    )
  }

  async function reorderPinned(teamId: string, orderedIds: string[]): Promise<void> {
    const current = guard.begin(teamId)
    const previous = new Map<string, number | null>()
    orderedIds.forEach((id, position) => {
      const before = update(id, (c) => ({ ...c, pin_position: position }))
      if (before && !previous.has(id)) previous.set(id, before.pin_position)
    })
    if (previous.size === 0) return
    storeList(teamId)
    try {
      await putPinnedChannelsOrder(teamId, orderedIds)
    } catch (e) {
      if (current()) {
        for (const [id, position] of previous) update(id, (c) => ({ ...c, pin_position: position }))
        storeList(teamId)
      }
      throw e
    }
  }

  async function setNotifyLevel(teamId: string, channelId: string, level: NotifyLevel): Promise<void> {
    const channel = index.value.get(channelId)
    if (!channel || channel.notify_level === level) return
    const current = guard.begin(teamId)
    const before = channel.notify_level ?? 'all'
    update(channelId, (c) => ({ ...c, notify_level: level }))
    try {
      const reply = await putChannelNotify(teamId, channelId, level)
      if (!current()) return
      const confirmed = (NOTIFY_LEVELS as readonly unknown[]).includes(reply?.notify_level)
        ? (reply!.notify_level as NotifyLevel)
        : level
      update(channelId, (c) => ({ ...c, notify_level: confirmed }))
      storeList(teamId)
    } catch (e) {
      if (current() && index.value.get(channelId)?.notify_level === level) {
        update(channelId, (c) => ({ ...c, notify_level: before }))
      }
      throw e
    }
  }

  async function deleteChannel(teamId: string, channelId: string): Promise<void> {
    const current = guard.begin(teamId)
    await deleteTeamChannel(teamId, channelId)
    if (!current()) return
    removeChannel(channelId)
    openDefaultIfActive(teamId, channelId)
  }

  // --- channel members -------------------------------------------------------

  function setMembers(channelId: string, members: unknown): void {
    membersByChannel.value = { ...membersByChannel.value, [channelId]: Array.isArray(members) ? members : [] }
  }

  async function loadMembers(teamId: string, channelId: string): Promise<void> {
    const current = guard.begin(teamId)
    const reply = await getChannelMembers(teamId, channelId)
    if (current()) setMembers(channelId, reply?.members)
  }

  async function addMember(teamId: string, channelId: string, userId: string): Promise<void> {
    const current = guard.begin(teamId)
    const reply = await postChannelMember(teamId, channelId, userId)
    if (!current()) return
    setMembers(channelId, reply?.members)
    update(channelId, (c) => ({ ...c, member_count: c.member_count + 1 }))
  }

  async function setMemberRole(
    teamId: string,
    channelId: string,
    userId: string,
    role: ChannelMember['role'],
  ): Promise<void> {
    const current = guard.begin(teamId)
    const reply = await patchChannelMember(teamId, channelId, userId, role)
    if (current()) setMembers(channelId, reply?.members)
  }

  async function removeMember(teamId: string, channelId: string, userId: string): Promise<void> {
    const current = guard.begin(teamId)
    await deleteChannelMember(teamId, channelId, userId)
    if (!current()) return
    const members = membersByChannel.value[channelId]
    if (members)
      setMembers(
        channelId,
        members.filter((m) => m.user_id !== userId),
      )
    if (update(channelId, (c) => ({ ...c, member_count: Math.max(0, c.member_count - 1) }))) storeList(teamId)
    if (userId === session.userId()) {
      removeChannel(channelId)
      storeList(teamId)
      openDefaultIfActive(teamId, channelId)
    }
  }

  // --- live updates ----------------------------------------------------------

  function noteLastMessage(channelId: string, message: Message): void {
    if (message.thread_root_id) return
    const seq = message.seq
    if (typeof seq !== 'number' || !Number.isFinite(seq)) return
    const channel = index.value.get(channelId)
    if (!channel || seq <= (channel.last_message?.seq ?? 0)) return
    put({ ...channel, last_message: lastMessageOf(message) })
  }

  function noteLastMessageRead(channelId: string, messageId: string, readerId: string): void {
    const last = index.value.get(channelId)?.last_message
    if (!last || last.id !== messageId || last.is_read || last.sender_id === readerId) return
    update(channelId, (c) => ({ ...c, last_message: { ...last, is_read: true } }))
  }

  function noteCallUpdate(channelId: string, call: Call): void {
    const last = index.value.get(channelId)?.last_message
    if (!last?.call || last.call.id !== call.id) return
    update(channelId, (c) => ({ ...c, last_message: { ...last, call } }))
  }

  /** Registers what runs when the user lost a channel (the chat store drops its messages); returns the unsubscribe. */
  function onChannelDropped(listener: (channelId: string) => void): () => void {
    return addListener(droppedListeners, listener)
  }

  /** Registers what runs after the user's own membership of a channel changed and the list was reloaded. */
  function onMembershipReloaded(listener: (channelId: string) => unknown): () => void {
    return addListener(rejoinedListeners, listener)
  }

  async function handleMembership(change: MembershipChange): Promise<void> {
    const channelId = typeof change.channel_id === 'string' ? change.channel_id : ''
    const teamId = workspaces.currentId
    if (!channelId || !teamId) return
    if (change.user_id !== session.userId()) {
      if (channelId in membersByChannel.value) await loadMembers(teamId, channelId).catch(() => {})
      return
    }
    if (change.action === 'removed') {
      removeChannel(channelId)
      storeList(teamId)
      callEach(droppedListeners, channelId, (e) => console.error('[channels] drop listener failed', e))
      openDefaultIfActive(teamId, channelId)
      return
    }
    try {
      await loadChannels(teamId)
      for (const listener of [...rejoinedListeners]) await listener(channelId)
    } catch {
      // The next list refresh brings the channel in.
    }
  }

  function handleFrame(frame: SocketMessage): void {
    if (frame.type !== 'channel_membership_changed') return
    const payload = frame.payload
    if (payload !== null && typeof payload === 'object') void handleMembership(payload as MembershipChange)
  }

  function subscribe(): () => void {
    return onSocketMessage(handleFrame)
  }

  function reset(): void {
    guard.reset()
    channels.value = []
    membersByChannel.value = {}
    activeChannelId.value = ''
    filesChannelId.value = ''
    loading.value = false
    error.value = ''
    ready.value = false
    directsReady.value = false
    draftPeer.value = null
    directsLoad = null
    unread.reset()
  }

  return {
    channels,
    membersByChannel,
    activeChannelId,
    filesChannelId,
    loading,
    error,
    ready,
    directsReady,
    draftPeer,
    isDraftDirect,
    active,
    activeName,
    isActiveArchived,
    isActiveAdmin,
    isActiveAnnouncement,
    canAnnounceInActive,
    isActiveDirectPeerRemoved,
    canReplyInActiveThread,
    canPostInActive,
    rooms,
    defaultChannelId,
    switchable,
    pinned,
    archived,
    directs,
    hiddenDirects,
    byId,
    directByPeer,
    loadChannels,
    loadDirects,
    ensureDirects,
    restoreOffline,
    restoreActive,
    restoreFilesChannel,
    switchChannel,
    setFilesChannel,
    findDirect,
    enterDirect,
    startDirectDraft,
    clearDirectDraft,
    ensureActiveChannel,
    markPeerRemoved,
    setPeerAvatar,
    createChannel,
    updateChannel,
    setPinned,
    setDirectHidden,
    reorderPinned,
    setNotifyLevel,
    deleteChannel,
    loadMembers,
    addMember,
    setMemberRole,
    removeMember,
    noteLastMessage,
    noteLastMessageRead,
    noteCallUpdate,
    onChannelDropped,
    onMembershipReloaded,
    subscribe,
    reset,
  }
})

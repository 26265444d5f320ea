// The state machine of one-to-one and group calls: placing, answering, joining,
// declining and leaving through the calls API, the media room connected with the
// credentials it answers, the call frames of the socket, the live group calls of
// the channels for their banners, and a re-sync with the service after every
// reconnect. One call at a time.
//
// Every step that awaits re-checks that its room handle is still the current one:
// a leave, a failure or another call replaces the handle, and a late answer then
// neither touches the state nor brings an ended call back.
import { defineStore } from 'pinia'
import { computed, ref, shallowRef } from 'vue'
import {
  getActiveCall,
  getLiveCall,
  postCall,
  postCallAccept,
  postCallCancel,
  postCallDecline,
  postCallHangup,
  postCallJoin,
  postCallLeave,
  type CallJoinResult,
} from '@/api/calls'
import {
  CallsUnavailableError,
  createCallRoom,
  type CallParticipant,
  type CallRoomFactories,
  type CallRoomHandle,
} from '@/services/callRoom'
import {
  errorText,
  getErrorMessage,
  getErrorStatus,
  isNetworkError,
  OFFLINE_ERROR_KEY,
  parseServerError,
} from '@/services/errors'
import { onConnectionStatus, onSocketMessage, type SocketMessage } from '@/services/socket'
import { startRingtone, stopRingtone } from '@/services/sounds'
import type { Call, CallKind } from '@/types/call'
import type { Person } from '@/types/person'
import { isVoiceError } from '@/utils/voice'
import { useChannelsStore } from './channels'
import { useSessionStore } from './session'
import { useWorkspacesStore } from './workspaces'

export type CallPhase = 'idle' | 'outgoing' | 'incoming' | 'connecting' | 'active' | 'reconnecting' | 'ended'

/** This client among the user's devices, made once per page load. */
export const CALL_DEVICE_ID = `${Date.now()}-${Math.random().toString(36).slice(2)}`
export const CALL_ENDED_RESET_MS = 2000
export const CALL_CLOCK_MS = 1000

export interface CallError {
  message: string
}

export interface CallPersonRecord {
  id: string
  display_name: string
  avatar_url: string | null
}

/** The message of a failed call attempt: a message key, or the service's own text. */
export function callErrorKey(err: unknown): string {
  if (isVoiceError(err)) {
    if (err.code === 'permission-denied') return 'calls.micRequired'
    if (err.code === 'no-microphone') return 'chat.micNotFound'
    if (err.code === 'insecure-context') return 'calls.micInsecure'
    return 'calls.micFailed'
  }
  if (isNetworkError(err)) return OFFLINE_ERROR_KEY
  const status = getErrorStatus(err)
  const server = parseServerError(err)
  if (err instanceof CallsUnavailableError || (status === 503 && server?.code === 'calls_unavailable'))
    return 'calls.unavailable'
  if (status === 409) return server?.code === 'call_full' ? 'calls.full' : 'calls.alreadyInCall'
  if (status === 410) return 'calls.alreadyEnded'
  if (status === 429) return 'calls.rateLimited'
  return (status ? server?.error : undefined) || errorText(err) || 'calls.failed'
}

/** The message of a camera failure during a call (the call goes on). */
export function cameraErrorKey(err: unknown): string {
  if (isVoiceError(err) && err.code === 'permission-denied') return 'calls.cameraRequired'
  if (isVoiceError(err) && err.code === 'no-microphone') return 'calls.cameraNotFound'
  return 'calls.cameraFailed'
}

function isLive(call: Call | null | undefined): call is Call {
  return !!call && call.state !== 'ended'
}

export const useCallStore = defineStore('call', () => {
  const session = useSessionStore()
  const workspaces = useWorkspacesStore()
  const channels = useChannelsStore()

  const phase = ref<CallPhase>('idle')
  const call = ref<Call | null>(null)
  const pending = ref<{ channelId: string; group: boolean } | null>(null)
  const startPeer = ref<Person | null>(null)
  const muted = ref(false)
  const quality = ref(0)
  const audioOnly = ref(false)
  const minimized = ref(false)
  const participants = shallowRef<CallParticipant[]>([])
  const switchTo = ref<string | null>(null)
  const liveCalls = shallowRef<Map<string, Call>>(new Map())
  const error = ref<CallError | null>(null)
  const activeSince = ref<number | null>(null)
  const now = ref(Date.now())

  const myId = () => session.user?.id ?? ''
  const isGroup = computed(() => call.value?.is_group ?? pending.value?.group ?? false)
  const channelId = computed(() => call.value?.channel_id || pending.value?.channelId || '')
  const peer = computed<Person | null>(() => {
    const c = call.value
    if (!c) return startPeer.value
    if (c.is_group) return null
    return (c.caller_id === myId() ? c.callee : c.caller) ?? null
  })
  const cameraOn = computed(() => participants.value.find((p) => p.isLocal)?.cameraEnabled ?? false)
  const inCall = computed(() => phase.value !== 'idle' && phase.value !== 'ended')
  const elapsed = computed(() =>
    phase.value === 'active' && activeSince.value !== null
      ? Math.max(0, Math.floor((now.value - activeSince.value) / 1000))
      : 0,
  )

  let room: CallRoomHandle | null = null
  let connected = false
  let clock: ReturnType<typeof setInterval> | null = null
  let endedTimer: ReturnType<typeof setTimeout> | null = null
  let mediaFactories: CallRoomFactories | undefined
  // The camera the user asked for while a camera change of this room is still under
  // way: the next press turns from that, not from a camera that has not changed yet.
  let cameraWish: { room: CallRoomHandle; on: boolean; steps: number } | null = null
  // Call frames that came before the answer that names their call (the service may
  // tell the other party, and they answer, before our own request returns).
  let early: SocketMessage[] = []
  // Everyone seen in the current call, for the record of a group call once it ends.
  const tookPart = new Set<string>()

  /** Where the media rooms come from; the media library unless another is handed in (tests, other runtimes). */
  function setMediaFactories(factories: CallRoomFactories | undefined): void {
    mediaFactories = factories
  }

  // --- common steps -------------------------------------------------------------------

  function stopClock(): void {
    if (clock !== null) clearInterval(clock)
    clock = null
  }

  function tearDown(): void {
    stopRingtone()
    const old = room
    room = null
    old?.close()
    connected = false
    cameraWish = null
    early = []
    stopClock()
    muted.value = false
    quality.value = 0
    audioOnly.value = false
    minimized.value = false
    participants.value = []
    activeSince.value = null
  }

  function clearEndedTimer(): void {
    if (endedTimer !== null) clearTimeout(endedTimer)
    endedTimer = null
  }

  function reset(): void {
    tearDown()
    clearEndedTimer()
    tookPart.clear()
    phase.value = 'idle'
    call.value = null
    pending.value = null
    startPeer.value = null
  }

  function end(record: Call): void {
    tearDown()
    clearEndedTimer()
    call.value = record
    phase.value = 'ended'
    endedTimer = setTimeout(() => {
      endedTimer = null
      reset()
    }, CALL_ENDED_RESET_MS)
  }

  function newRoom(): CallRoomHandle {
    let self: CallRoomHandle | null = null
    const current = () => self !== null && self === room
    self = createCallRoom(
      {
        onParticipants: (list) => {
          if (!current()) return
          participants.value = list
          for (const p of list) if (p.userId) tookPart.add(p.userId)
          activate()
        },
        onState: (state) => {
          if (!current()) return
          if (state === 'disconnected') {
            void leave('failed')
          } else if (state === 'connected') {
            connected = true
            activate()
          } else {
            connected = false
            if (phase.value === 'active') phase.value = 'reconnecting'
          }
        },
        onLocalQuality: (bars) => {
          if (current()) quality.value = bars
        },
        onAudioOnly: (on) => {
          if (current()) audioOnly.value = on
        },
      },
      mediaFactories,
    )
    room = self
    return self
  }

  /** A fresh attempt, unless a call is already under way. */
  function begin(next: CallPhase, channel: string, group: boolean): CallRoomHandle | null {
    if (inCall.value) return null
    reset()
    phase.value = next
    pending.value = { channelId: channel, group }
    return newRoom()
  }

  async function prepareMedia(r: CallRoomHandle, video: boolean): Promise<void> {
    await r.openMicrophone()
    if (!video || r !== room) return
    try {
      await r.setCameraEnabled(true)
    } catch (e) {
      if (r === room) error.value = { message: cameraErrorKey(e) }
    }
  }

  async function connectRoom(r: CallRoomHandle, result: CallJoinResult | null): Promise<void> {
    if (!result?.call) throw new Error('calls.failed')
    if (!result.livekit || result.call.state === 'ended') {
      end(result.call)
      return
    }
    keepRecord(result.call)
    replayEarly()
    if (r !== room) return
    await r.connect(result.livekit.url, result.livekit.token)
  }

  function keepRecord(record: Call): void {
    call.value = record
    for (const id of record.participant_ids ?? []) tookPart.add(id)
  }

  /** The frames of this call that came before its record. */
  function replayEarly(): void {
    const id = call.value?.id
    const waiting = early
    early = []
    for (const msg of waiting) if (id && (msg.payload as { call_id?: unknown }).call_id === id) handleFrame(msg)
  }

  function fail(r: CallRoomHandle, err: unknown): void {
    if (r !== room) return
    console.warn('[call] failed', getErrorMessage(err))
    void leave('failed')
    error.value = { message: callErrorKey(err) }
  }

  function activate(): void {
    if (!connected) return
    if (phase.value === 'reconnecting') {
      phase.value = 'active'
      return
    }
    if (phase.value !== 'connecting') return
    if (!isGroup.value && !participants.value.some((p) => !p.isLocal)) return
    phase.value = 'active'
    activeSince.value = Date.now()
    now.value = activeSince.value
    stopClock()
    clock = setInterval(() => {
      now.value = Date.now()
    }, CALL_CLOCK_MS)
  }

  // --- actions --------------------------------------------------------------------------

  /** Places a call: one-to-one (ringing the peer) or a group call in a channel. */
  async function place(channel: string, kind: CallKind, person: Person | null): Promise<void> {
    const team = workspaces.currentId
    if (!team) return
    const group = person === null
    const r = begin(group ? 'connecting' : 'outgoing', channel, group)
    if (!r) return
    startPeer.value = person
    try {
      await prepareMedia(r, kind === 'video')
      if (r !== room) return
      const result = await postCall(team, channel, kind, CALL_DEVICE_ID)
      if (r !== room) {
        const gone = group ? postCallLeave : postCallCancel
        if (result?.call) gone(team, result.call.id).catch(() => {})
        return
      }
      if (!group && result?.call && result.call.state !== 'ended') startRingtone('outgoing')
      await connectRoom(r, result)
    } catch (e) {
      fail(r, e)
    }
  }

  function startDirect(channel: string, person: Person, kind: CallKind): Promise<void> {
    return place(channel, kind, person)
  }

  function startGroup(channel: string, kind: CallKind): Promise<void> {
    return place(channel, kind, null)
  }

  async function join(callId: string): Promise<void> {
    const team = workspaces.currentId
    if (!team) return
    if (call.value?.id === callId && inCall.value) {
      restore()
      return
    }
    if (inCall.value) {
      switchTo.value = callId
      return
    }
    let channel = ''
    let live: Call | undefined
    for (const [id, c] of liveCalls.value)
      if (c.id === callId) {
        channel = id
        live = c
      }
    const r = begin('connecting', channel, true)
    if (!r) return
    try {
      await prepareMedia(r, live?.kind === 'video')
      if (r !== room) return
      const result = await postCallJoin(team, callId, CALL_DEVICE_ID)
      if (r !== room) {
        postCallLeave(team, callId).catch(() => {})
        return
      }
      await connectRoom(r, result)
    } catch (e) {
      fail(r, e)
    }
  }

  async function confirmSwitch(): Promise<void> {
    const target = switchTo.value
    switchTo.value = null
    if (!target) return
    await leave()
    await join(target)
  }

  async function accept(): Promise<void> {
    const incoming = call.value
    if (phase.value !== 'incoming' || !incoming) return
    stopRingtone()
    phase.value = 'connecting'
    const r = newRoom()
    if (!r.available()) {
      // Nothing can connect here: the call ends at once as a failed answer, with the
      // message a call placed here shows.
      fail(r, new CallsUnavailableError('WebRTC unavailable'))
      return
    }
    try {
      await prepareMedia(r, incoming.kind === 'video')
      if (r !== room) return
      const result = await postCallAccept(incoming.team_id || workspaces.currentId, incoming.id, CALL_DEVICE_ID)
      if (r !== room) return
      await connectRoom(r, result)
    } catch (e) {
      fail(r, e)
    }
  }

  async function leave(reason?: string): Promise<void> {
    if (!inCall.value) return
    const record = call.value
    const was = phase.value
    reset()
    if (!record) return
    const team = record.team_id || workspaces.currentId
    try {
      if (record.is_group) await postCallLeave(team, record.id)
      else if (was === 'incoming') await postCallDecline(team, record.id)
      else if (was === 'outgoing') await postCallCancel(team, record.id)
      else await postCallHangup(team, record.id, reason)
    } catch (e) {
      console.warn('[call] leave failed', getErrorMessage(e))
    }
  }

  function toggleMute(): void {
    muted.value = !muted.value
    room?.setMicEnabled(!muted.value).catch(() => {})
  }

  async function cameraStep(step: (r: CallRoomHandle) => Promise<void>): Promise<void> {
    const r = room
    if (!r) return
    try {
      await step(r)
    } catch (e) {
      if (r === room) error.value = { message: cameraErrorKey(e) }
    }
  }

  async function toggleCamera(): Promise<void> {
    const r = room
    if (!r) return
    // The last press decides: it turns from what the press before it asked for.
    const wish = cameraWish?.room === r ? cameraWish : { room: r, on: cameraOn.value, steps: 0 }
    wish.on = !wish.on
    wish.steps++
    cameraWish = wish
    try {
      await cameraStep(() => r.setCameraEnabled(wish.on))
    } finally {
      if (--wish.steps === 0 && cameraWish === wish) cameraWish = null
    }
  }

  function switchCamera(): Promise<void> {
    return cameraStep((r) => r.switchCamera())
  }

  function minimize(): void {
    if (inCall.value && phase.value !== 'incoming') minimized.value = true
  }

  function restore(): void {
    minimized.value = false
  }

  function personFor(userId: string): CallPersonRecord | null {
    const c = call.value
    const people = [...(c?.participants ?? []), c?.caller, c?.callee]
    const person = people.find((p) => p?.id === userId)
    if (person) return { id: person.id, display_name: person.display_name, avatar_url: person.avatar_url ?? null }
    const member = (channels.membersByChannel[channelId.value] ?? []).find((m) => m.user_id === userId)
    if (member) return { id: member.user_id, display_name: member.display_name, avatar_url: member.avatar_url ?? null }
    return null
  }

  // --- live group calls -----------------------------------------------------------------

  // Frames seen per channel: a check answered after a frame is older than that frame.
  const liveFrames = new Map<string, number>()

  function setLive(channel: string, live: Call | null | undefined): void {
    const next = new Map(liveCalls.value)
    if (isLive(live)) next.set(channel, live)
    else next.delete(channel)
    liveCalls.value = next
  }

  async function refreshLive(channel: string): Promise<void> {
    const team = workspaces.currentId
    if (!team || !channel) return
    const seen = liveFrames.get(channel) ?? 0
    try {
      const live = await getLiveCall(team, channel)
      if (workspaces.currentId === team && (liveFrames.get(channel) ?? 0) === seen) setLive(channel, live)
    } catch (e) {
      console.warn('[call] live check failed', getErrorMessage(e))
    }
  }

  // --- the service's view -------------------------------------------------------------

  function incoming(record: Call): void {
    if (phase.value === 'ended') reset()
    if (phase.value !== 'idle') return
    keepRecord(record)
    phase.value = 'incoming'
    startRingtone('incoming')
  }

  async function reconcile(): Promise<void> {
    const team = workspaces.currentId
    if (!team) return
    const seenPhase = phase.value
    const seenCall = call.value
    let active: Call | null
    try {
      active = await getActiveCall(team)
    } catch (e) {
      console.warn('[call] reconcile failed', getErrorMessage(e))
      return
    }
    // Anything that happened during the request is newer than its answer.
    if (workspaces.currentId !== team || phase.value !== seenPhase || call.value !== seenCall) return
    if (!active) {
      if (phase.value === 'incoming' || phase.value === 'outgoing') reset()
      return
    }
    if (phase.value === 'idle' && active.state === 'ringing' && active.callee_id === myId()) incoming(active)
  }

  /** Keeps a frame of a call this client is starting before the service named it. */
  function holdEarly(msg: SocketMessage, payload: Record<string, unknown>): boolean {
    if (call.value || !inCall.value || typeof payload.call_id !== 'string') return false
    if (early.length < 8) early.push(msg)
    return true
  }

  function handleFrame(msg: SocketMessage): void {
    const payload = (msg.payload ?? {}) as Record<string, unknown>
    switch (msg.type) {
      case 'call_incoming': {
        const record = payload.call as Call | undefined
        if (record?.id) incoming(record)
        return
      }
      case 'call_accepted': {
        if (holdEarly(msg, payload)) return
        if (!call.value || payload.call_id !== call.value.id) return
        if (phase.value === 'incoming') {
          // Another device of mine answered: this one stops ringing.
          if (payload.device_id !== CALL_DEVICE_ID) reset()
        } else if (phase.value === 'outgoing') {
          stopRingtone()
          phase.value = 'connecting'
          activate()
        }
        return
      }
      case 'call_ended': {
        if (holdEarly(msg, payload)) return
        const current = call.value
        if (!current || payload.call_id !== current.id || phase.value === 'ended') return
        end({
          ...current,
          // A group call's record counts who took part, not who was left at the end.
          ...(current.is_group ? { participant_ids: [...tookPart] } : {}),
          state: 'ended',
          outcome: (payload.outcome as Call['outcome']) ?? current.outcome,
          duration_s: typeof payload.duration_s === 'number' ? payload.duration_s : current.duration_s,
        })
        return
      }
      case 'call_updated': {
        const channel = payload.channel_id
        if (typeof channel !== 'string' || !channel) return
        liveFrames.set(channel, (liveFrames.get(channel) ?? 0) + 1)
        const live = payload.call as Call | null
        if (live && live.id === call.value?.id) for (const id of live.participant_ids ?? []) tookPart.add(id)
        setLive(channel, live)
        return
      }
    }
  }

  async function onOnline(): Promise<void> {
    await reconcile()
    const ids = new Set([...liveCalls.value.keys(), channels.activeChannelId].filter(Boolean))
    await Promise.all([...ids].map((id) => refreshLive(id)))
  }

  function subscribe(): () => void {
    const offFrames = onSocketMessage(handleFrame)
    const offStatus = onConnectionStatus((status) => {
      if (status === 'online') void onOnline()
    })
    return () => {
      offFrames()
      offStatus()
    }
  }

  return {
    phase,
    call,
    pending,
    startPeer,
    muted,
    quality,
    audioOnly,
    minimized,
    participants,
    switchTo,
    liveCalls,
    error,
    activeSince,
    now,
    isGroup,
    channelId,
    peer,
    cameraOn,
    inCall,
    elapsed,
    startDirect,
    startGroup,
    join,
    confirmSwitch,
    accept,
    leave,
    toggleMute,
    toggleCamera,
    switchCamera,
    minimize,
    restore,
    personFor,
    refreshLive,
    reconcile,
    subscribe,
    reset,
    setMediaFactories,
  }
})

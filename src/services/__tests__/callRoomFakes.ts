// A scripted media room for call tests: the room's events are fired by hand, connect
// can be held, and local tracks record what was done with them.
import { vi } from 'vitest'
import type {
  CallCameraTrack,
  CallMediaTrack,
  CallRemoteParticipant,
  CallRoomFactories,
  CallRoomLike,
  CallTrackPublication,
} from '@/services/callRoom'

export class FakeLocalTrack implements CallCameraTrack {
  isMuted = false
  stopped = false
  restarts: unknown[] = []
  constructor(readonly kind: string) {}
  async mute() {
    this.isMuted = true
  }
  async unmute() {
    this.isMuted = false
  }
  stop() {
    this.stopped = true
  }
  async restartTrack(options?: unknown) {
    this.restarts.push(options)
  }
}

export class FakeRemoteTrack implements CallMediaTrack {
  elements: HTMLMediaElement[] = []
  constructor(readonly kind: string) {}
  attach() {
    const el = document.createElement(this.kind === 'audio' ? 'audio' : 'video')
    this.elements.push(el)
    return el
  }
  detach() {
    const out = this.elements
    this.elements = []
    return out
  }
}

export function publication(source: string, extra: Partial<CallTrackPublication> = {}): CallTrackPublication {
  const pub = {
    source,
    kind: source === 'camera' ? 'video' : 'audio',
    track: new FakeRemoteTrack(source === 'camera' ? 'video' : 'audio'),
    isSubscribed: true,
    isMuted: false,
    setSubscribed: vi.fn((on: boolean) => {
      pub.isSubscribed = on
    }),
    ...extra,
  }
  return pub
}

export function remote(identity: string, extra: Partial<CallRemoteParticipant> = {}): CallRemoteParticipant {
  return {
    identity,
    name: identity,
    isMicrophoneEnabled: true,
    isCameraEnabled: false,
    isSpeaking: false,
    connectionQuality: 'good',
    trackPublications: new Map(),
    ...extra,
  }
}

export class FakeRoom implements CallRoomLike {
  listeners = new Map<string, ((...args: never[]) => void)[]>()
  remoteParticipants = new Map<string, CallRemoteParticipant>()
  published: FakeLocalTrack[] = []
  connected = false
  disconnects = 0
  /** Set to hold `connect` until `release` is called. */
  private hold: Promise<void> | null = null
  private releaseHold: (() => void) | null = null
  connectError: unknown = null
  localParticipant = {
    identity: 'u_me:dev1',
    name: 'Me',
    isSpeaking: false,
    connectionQuality: 'unknown',
    publishTrack: vi.fn(async (track: FakeLocalTrack) => void this.published.push(track)),
    unpublishTrack: vi.fn(async (track: FakeLocalTrack) => {
      this.published = this.published.filter((t) => t !== track)
    }),
  }

  on(event: string, listener: (...args: never[]) => void) {
    this.listeners.set(event, [...(this.listeners.get(event) ?? []), listener])
    return this
  }
  fire(event: string, ...args: unknown[]) {
    for (const l of this.listeners.get(event) ?? []) (l as (...a: unknown[]) => void)(...args)
  }
  holdConnect() {
    this.hold = new Promise((done) => (this.releaseHold = done))
  }
  release() {
    this.releaseHold?.()
  }
  async connect() {
    if (this.hold) await this.hold
    if (this.connectError) throw this.connectError
    this.connected = true
  }
  async disconnect() {
    this.disconnects++
    this.connected = false
    this.fire('disconnected')
  }
  async startAudio() {
    throw new Error('needs a gesture')
  }
  addRemote(p: CallRemoteParticipant) {
    this.remoteParticipants.set(p.identity, p)
    this.fire('participantConnected', p)
  }
}

/** Factories over fake rooms and tracks; every room and track made is kept. */
export function fakeMedia() {
  const rooms: FakeRoom[] = []
  const tracks: FakeLocalTrack[] = []
  const failures = { microphone: null as unknown, camera: null as unknown }
  const factories: CallRoomFactories = {
    createRoom: () => {
      const room = new FakeRoom()
      rooms.push(room)
      return room
    },
    createMicrophoneTrack: async () => {
      if (failures.microphone) throw failures.microphone
      const t = new FakeLocalTrack('audio')
      tracks.push(t)
      return t
    },
    createCameraTrack: async () => {
      if (failures.camera) throw failures.camera
      const t = new FakeLocalTrack('video')
      tracks.push(t)
      return t
    },
  }
  return { rooms, tracks, failures, factories, room: () => rooms[rooms.length - 1] }
}

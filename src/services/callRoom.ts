// One call's media room: the microphone and camera with fixed capture settings,
// the connection to the media server with the URL and token the calls API gave,
// every remote voice played, the room's events flattened into one participant
// list, and remote video switched off by itself while the local link stays poor.
// It never talks to the service's REST API or socket.
import type * as MediaLibrary from 'livekit-client'
import type { AudioCaptureOptions, RoomOptions, VideoCaptureOptions } from 'livekit-client'
import { requireMediaDevices } from '@/services/voiceWebBackend'
import { mapMediaError } from '@/utils/voice'

// The media library is large and only a call needs it: it loads with the first
// call, not with the app. Its event names and track kinds are spelled here as the
// library spells them (the types check each one against it).
type Spelled<E> = { readonly [K in keyof E]?: `${E[K] & string}` }

export const RoomEvent = {
  ParticipantConnected: 'participantConnected',
  ParticipantDisconnected: 'participantDisconnected',
  TrackPublished: 'trackPublished',
  TrackUnpublished: 'trackUnpublished',
  TrackSubscribed: 'trackSubscribed',
  TrackUnsubscribed: 'trackUnsubscribed',
  TrackMuted: 'trackMuted',
  TrackUnmuted: 'trackUnmuted',
  ActiveSpeakersChanged: 'activeSpeakersChanged',
  ConnectionQualityChanged: 'connectionQualityChanged',
  Reconnecting: 'reconnecting',
  Reconnected: 'reconnected',
  Disconnected: 'disconnected',
} as const satisfies Spelled<typeof MediaLibrary.RoomEvent>

const Track = {
  Kind: { Audio: 'audio' },
  Source: { Camera: 'camera', Microphone: 'microphone' },
} as const satisfies {
  Kind: Spelled<typeof MediaLibrary.Track.Kind>
  Source: Spelled<typeof MediaLibrary.Track.Source>
}

let library: Promise<typeof MediaLibrary> | null = null

/** The media library, loaded once. */
export function loadMediaLibrary(): Promise<typeof MediaLibrary> {
  library ??= import('livekit-client')
  return library
}

export type CameraFacing = 'user' | 'environment'
export type CallRoomState = 'connected' | 'reconnecting' | 'disconnected'

/** Bars of a connection quality reading. */
export const CALL_QUALITY_BARS: Record<string, number> = { excellent: 3, good: 2, poor: 1, lost: 1, unknown: 0 }
export const AUDIO_ONLY_SWITCH_MS = 10_000

/** The room events after which the participant list is sent again. */
export const CALL_ROOM_EVENTS = [
  RoomEvent.ParticipantConnected,
  RoomEvent.ParticipantDisconnected,
  RoomEvent.TrackPublished,
  RoomEvent.TrackUnpublished,
  RoomEvent.TrackSubscribed,
  RoomEvent.TrackUnsubscribed,
  RoomEvent.TrackMuted,
  RoomEvent.TrackUnmuted,
  RoomEvent.ActiveSpeakersChanged,
  RoomEvent.ConnectionQualityChanged,
] as const

/** The room's settings; the simulcast layers (the library's 180p and 360p presets) are added when it loads. */
export const CALL_ROOM_OPTIONS: RoomOptions = {
  adaptiveStream: true,
  dynacast: true,
  publishDefaults: {
    simulcast: true,
    dtx: true,
    red: true,
  },
}

export const MICROPHONE_CAPTURE: AudioCaptureOptions = {
  echoCancellation: true,
  noiseSuppression: true,
  autoGainControl: true,
}

/** The library's 540p preset (16:9). */
const CAMERA_RESOLUTION = { width: 960, height: 540, frameRate: 25, aspectRatio: 16 / 9 }

export function cameraCapture(facing: CameraFacing): VideoCaptureOptions {
  return { resolution: CAMERA_RESOLUTION, facingMode: facing }
}

// --- what the wrapper needs of the media library (tests hand in fakes) ----------------

export interface CallMediaTrack {
  readonly kind: string
  attach(): HTMLMediaElement
  detach(): HTMLMediaElement[]
}

export interface CallLocalTrack {
  readonly isMuted: boolean
  mute(): Promise<unknown>
  unmute(): Promise<unknown>
  stop(): void
}

export interface CallCameraTrack extends CallLocalTrack {
  restartTrack(options?: VideoCaptureOptions): Promise<void>
}

export interface CallTrackPublication {
  readonly source: string
  readonly kind: string
  readonly track?: CallMediaTrack
  readonly isSubscribed: boolean
  readonly isMuted: boolean
  setSubscribed(subscribed: boolean): void
}

export interface CallRemoteParticipant {
  readonly identity: string
  readonly name?: string
  readonly isMicrophoneEnabled: boolean
  readonly isCameraEnabled: boolean
  readonly isSpeaking: boolean
  readonly connectionQuality: string
  readonly trackPublications: Map<string, CallTrackPublication>
}

export interface CallLocalParticipant {
  readonly identity: string
  readonly name?: string
  readonly isSpeaking: boolean
  readonly connectionQuality: string
  publishTrack(track: CallLocalTrack, options: { source: string }): Promise<unknown>
  unpublishTrack(track: CallLocalTrack): Promise<unknown>
}

export interface CallRoomLike {
  readonly localParticipant: CallLocalParticipant
  readonly remoteParticipants: Map<string, CallRemoteParticipant>
  on(event: string, listener: (...args: never[]) => void): unknown
  connect(url: string, token: string): Promise<void>
  disconnect(): Promise<void>
  startAudio(): Promise<void>
}

export interface CallRoomFactories {
  /** Whether rooms can connect in this page at all; absent: they can. */
  available?(): boolean
  createRoom(options: RoomOptions): CallRoomLike
  createMicrophoneTrack(options: AudioCaptureOptions): Promise<CallLocalTrack>
  createCameraTrack(options: VideoCaptureOptions): Promise<CallCameraTrack>
}

/** The page cannot carry a call (a web view built without WebRTC). */
export class CallsUnavailableError extends Error {
  override name = 'CallsUnavailableError'
}

const IDLE_PARTICIPANT: CallLocalParticipant = {
  identity: '',
  isSpeaking: false,
  connectionQuality: 'unknown',
  publishTrack: () => Promise.reject(new Error('the room is not connected')),
  unpublishTrack: () => Promise.resolve(),
}

/**
 * The library's room, created once the library has loaded. Until then it has no
 * participants and keeps the listeners it is given; connecting waits for it.
 */
class LoadingRoom implements CallRoomLike {
  private room: CallRoomLike | null = null
  private readonly listeners: [string, (...args: never[]) => void][] = []
  private readonly ready: Promise<CallRoomLike>

  constructor(options: RoomOptions) {
    this.ready = loadMediaLibrary().then((lib) => {
      const room = new lib.Room({
        ...options,
        publishDefaults: {
          ...options.publishDefaults,
          videoSimulcastLayers: [lib.VideoPresets.h180, lib.VideoPresets.h360],
        },
      }) as unknown as CallRoomLike
      for (const [event, listener] of this.listeners) room.on(event, listener)
      this.room = room
      return room
    })
  }

  get localParticipant(): CallLocalParticipant {
    return this.room?.localParticipant ?? IDLE_PARTICIPANT
  }

  get remoteParticipants(): Map<string, CallRemoteParticipant> {
    return this.room?.remoteParticipants ?? new Map()
  }

  on(event: string, listener: (...args: never[]) => void): unknown {
    if (this.room) return this.room.on(event, listener)
    this.listeners.push([event, listener])
    return this
  }

  async connect(url: string, token: string): Promise<void> {
    await (await this.ready).connect(url, token)
  }

  async disconnect(): Promise<void> {
    await (await this.ready).disconnect()
  }

  async startAudio(): Promise<void> {
    await (await this.ready).startAudio()
  }
}

const mediaLibrary: CallRoomFactories = {
  available: () => typeof globalThis.RTCPeerConnection === 'function',
  createRoom: (options) => new LoadingRoom(options),
  createMicrophoneTrack: async (options) => (await loadMediaLibrary()).createLocalAudioTrack(options),
  createCameraTrack: async (options) => (await loadMediaLibrary()).createLocalVideoTrack(options),
}

// --- the participant view -------------------------------------------------------------

export interface CallParticipant {
  identity: string
  /** The service's user id: the identity up to its first colon. */
  userId: string
  name: string
  isLocal: boolean
  micEnabled: boolean
  cameraEnabled: boolean
  speaking: boolean
  /** 0 to 3. */
  quality: number
  videoTrack: unknown
}

export function userIdOfIdentity(identity: string): string {
  const colon = identity.indexOf(':')
  return colon < 0 ? identity : identity.slice(0, colon)
}

function qualityBars(quality: string): number {
  return CALL_QUALITY_BARS[quality] ?? 0
}

function remoteCamera(p: CallRemoteParticipant): CallTrackPublication | undefined {
  for (const pub of p.trackPublications.values()) if (pub.source === Track.Source.Camera) return pub
  return undefined
}

export function remoteView(p: CallRemoteParticipant): CallParticipant {
  const camera = remoteCamera(p)
  return {
    identity: p.identity,
    userId: userIdOfIdentity(p.identity),
    name: p.name ?? '',
    isLocal: false,
    micEnabled: p.isMicrophoneEnabled,
    cameraEnabled: p.isCameraEnabled,
    speaking: p.isSpeaking,
    quality: qualityBars(p.connectionQuality),
    videoTrack: camera && camera.isSubscribed && !camera.isMuted && camera.track ? camera.track : null,
  }
}

// --- the handle -----------------------------------------------------------------------

export interface CallRoomCallbacks {
  onParticipants(list: CallParticipant[]): void
  onState(state: CallRoomState): void
  onLocalQuality(bars: number): void
  onAudioOnly(on: boolean): void
}

export interface CallRoomHandle {
  /** Whether this page can carry a call at all. */
  available(): boolean
  openMicrophone(): Promise<void>
  connect(url: string, token: string): Promise<void>
  /** Mutes or unmutes the microphone; wanted before it opens, it is applied as it opens. */
  setMicEnabled(on: boolean): Promise<void>
  setCameraEnabled(on: boolean): Promise<void>
  switchCamera(): Promise<void>
  close(): void
}

function requireCapture(): void {
  requireMediaDevices('mediaDevices unavailable')
}

export function createCallRoom(
  callbacks: CallRoomCallbacks,
  factories: CallRoomFactories = mediaLibrary,
): CallRoomHandle {
  const room = factories.createRoom(CALL_ROOM_OPTIONS)
  let mic: CallLocalTrack | null = null
  // What the user asked of the microphone last; a track that opens later takes it on
  // before anything can hear it.
  let micWanted = true
  let micSteps: Promise<void> = Promise.resolve()
  let camera: CallCameraTrack | null = null
  let cameraWanted = false
  let cameraOpening: Promise<void> | null = null
  let facing: CameraFacing = 'user'
  let published = false
  let closed = false
  let audioOnly = false
  let pendingTarget: boolean | null = null
  let audioOnlyTimer: ReturnType<typeof setTimeout> | null = null
  const audioElements = new Map<CallMediaTrack, HTMLMediaElement[]>()

  function localView(): CallParticipant {
    const lp = room.localParticipant
    return {
      identity: lp.identity,
      userId: userIdOfIdentity(lp.identity),
      name: lp.name ?? '',
      isLocal: true,
      micEnabled: !!mic && !mic.isMuted,
      cameraEnabled: !!camera,
      speaking: lp.isSpeaking,
      quality: qualityBars(lp.connectionQuality),
      videoTrack: camera,
    }
  }

  function emit(): void {
    if (closed) return
    callbacks.onParticipants([localView(), ...[...room.remoteParticipants.values()].map(remoteView)])
  }

  function remoteCameras(): CallTrackPublication[] {
    const out: CallTrackPublication[] = []
    for (const p of room.remoteParticipants.values()) {
      const pub = remoteCamera(p)
      if (pub) out.push(pub)
    }
    return out
  }

  function cancelSwitch(): void {
    if (audioOnlyTimer !== null) clearTimeout(audioOnlyTimer)
    audioOnlyTimer = null
    pendingTarget = null
  }

  function onLocalQuality(quality: string): void {
    callbacks.onLocalQuality(qualityBars(quality))
    if (quality === 'unknown') return
    const poor = quality === 'poor' || quality === 'lost'
    if (poor === pendingTarget) return
    cancelSwitch()
    if (poor === audioOnly) return
    pendingTarget = poor
    audioOnlyTimer = setTimeout(() => {
      audioOnlyTimer = null
      pendingTarget = null
      audioOnly = poor
      for (const pub of remoteCameras()) pub.setSubscribed(!poor)
      callbacks.onAudioOnly(poor)
      emit()
    }, AUDIO_ONLY_SWITCH_MS)
  }

  function dropAudio(track: CallMediaTrack): void {
    for (const el of track.detach()) el.remove()
    for (const el of audioElements.get(track) ?? []) el.remove()
    audioElements.delete(track)
  }

  // Room events. Listeners are typed loosely: the library's own overloads differ per event.
  const on = (event: string, listener: (...args: never[]) => void) => room.on(event, listener)
  on(RoomEvent.TrackSubscribed, (track: CallMediaTrack) => {
    if (closed || track.kind !== Track.Kind.Audio) return
    const el = track.attach()
    audioElements.set(track, [...(audioElements.get(track) ?? []), el])
    document.body.appendChild(el)
  })
  on(RoomEvent.TrackUnsubscribed, (track: CallMediaTrack) => {
    if (track.kind === Track.Kind.Audio) dropAudio(track)
  })
  on(RoomEvent.TrackPublished, (pub: CallTrackPublication) => {
    if (audioOnly && pub.source === Track.Source.Camera) pub.setSubscribed(false)
  })
  on(RoomEvent.ConnectionQualityChanged, (quality: string, participant: unknown) => {
    if (!closed && participant === room.localParticipant) onLocalQuality(quality)
  })
  for (const event of CALL_ROOM_EVENTS) on(event, () => emit())
  on(RoomEvent.Reconnecting, () => {
    if (!closed) callbacks.onState('reconnecting')
  })
  on(RoomEvent.Reconnected, () => {
    if (!closed) callbacks.onState('connected')
  })
  on(RoomEvent.Disconnected, () => {
    if (!closed) callbacks.onState('disconnected')
  })

  /** Brings the microphone to the last wanted state, one change at a time. */
  function settleMic(): Promise<void> {
    const step = micSteps.then(async () => {
      if (!mic || closed || mic.isMuted === !micWanted) return
      await (micWanted ? mic.unmute() : mic.mute())
    })
    micSteps = step.catch(() => {})
    return step
  }

  async function createTrack<T>(make: () => Promise<T>): Promise<T> {
    requireCapture()
    try {
      return await make()
    } catch (e) {
      throw mapMediaError(e)
    }
  }

  const available = () => factories.available?.() !== false

  return {
    available,

    async openMicrophone() {
      // Checked before any capture: no microphone is opened for a call that cannot connect.
      if (!available()) throw new CallsUnavailableError('WebRTC unavailable')
      const track = await createTrack(() => factories.createMicrophoneTrack(MICROPHONE_CAPTURE))
      if (closed) {
        track.stop()
        return
      }
      // Muted while it opened: it is never live, not even for a moment.
      if (!micWanted) await track.mute()
      if (closed) {
        track.stop()
        return
      }
      mic = track
      await settleMic()
      emit()
    },

    async connect(url, token) {
      await room.connect(url, token)
      if (closed) {
        await room.disconnect().catch(() => {})
        return
      }
      if (mic) await room.localParticipant.publishTrack(mic, { source: Track.Source.Microphone })
      if (closed) return
      if (camera) await room.localParticipant.publishTrack(camera, { source: Track.Source.Camera })
      if (closed) return
      published = true
      await room.startAudio().catch(() => {})
      if (closed) return
      callbacks.onState('connected')
      emit()
    },

    async setMicEnabled(on) {
      micWanted = on
      if (!mic) return
      await settleMic()
      emit()
    },

    async setCameraEnabled(on) {
      // What the user asked for last: a camera that finishes opening after a
      // "turn off" (or a close) is stopped, and a second "on" waits for the first.
      cameraWanted = on
      if (!on) {
        const track = camera
        camera = null
        if (track) {
          if (published) await room.localParticipant.unpublishTrack(track).catch(() => {})
          track.stop()
        }
        emit()
        return
      }
      if (camera) return
      if (cameraOpening) return cameraOpening
      cameraOpening = (async () => {
        let track: CallCameraTrack
        try {
          track = await createTrack(() => factories.createCameraTrack(cameraCapture(facing)))
        } finally {
          cameraOpening = null
        }
        if (closed || !cameraWanted) {
          track.stop()
          emit()
          return
        }
        camera = track
        if (published) await room.localParticipant.publishTrack(track, { source: Track.Source.Camera })
        emit()
      })()
      return cameraOpening
    },

    async switchCamera() {
      if (!camera) return
      facing = facing === 'user' ? 'environment' : 'user'
      await camera.restartTrack(cameraCapture(facing))
      emit()
    },

    close() {
      if (closed) return
      closed = true
      cancelSwitch()
      mic?.stop()
      camera?.stop()
      mic = null
      camera = null
      void room.disconnect().catch(() => {})
      for (const track of [...audioElements.keys()]) dropAudio(track)
    },
  }
}

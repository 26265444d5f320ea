// Development and test builds only (VITE_LOOPBACK_CALL_MEDIA=1): media rooms that
// speak a small JSON protocol to the URL the calls API hands out, in place of a
// media server, so that two browsers can meet in a call where none runs. The
// local microphone and camera are the browser's own devices (fake ones in tests);
// each member learns who is in the room and their microphone and camera state,
// and a remote camera shows as a labelled placeholder stream.
//
// Protocol: the client opens `${url}/loopback?access_token=<token>` and sends
// {type: "state", mic, camera} after each change; the server sends
// {type: "members", list: [{identity, name, mic, camera}]} on joining and after
// every change. The token is the service's join token: its claims name the member.
import {
  RoomEvent,
  type CallCameraTrack,
  type CallLocalTrack,
  type CallMediaTrack,
  type CallRemoteParticipant,
  type CallRoomFactories,
  type CallRoomLike,
  type CallTrackPublication,
} from '@/services/callRoom'

interface Member {
  identity: string
  name: string
  mic: boolean
  camera: boolean
}

class DeviceTrack implements CallCameraTrack, CallMediaTrack {
  onChange: (() => void) | null = null
  constructor(
    readonly kind: string,
    private track: MediaStreamTrack,
  ) {}
  get isMuted(): boolean {
    return !this.track.enabled
  }
  async mute() {
    this.track.enabled = false
    this.onChange?.()
  }
  async unmute() {
    this.track.enabled = true
    this.onChange?.()
  }
  stop() {
    this.track.stop()
  }
  async restartTrack() {}
  attach(element?: HTMLMediaElement): HTMLMediaElement {
    const el = element ?? document.createElement('video')
    el.srcObject = new MediaStream([this.track])
    return el
  }
  detach(element?: HTMLMediaElement): HTMLMediaElement[] {
    if (element) element.srcObject = null
    return element ? [element] : []
  }
}

/** A remote camera: a still frame with the member's identity, so that a test can see whose it is. */
class PlaceholderVideo implements CallMediaTrack {
  readonly kind = 'video'
  constructor(private identity: string) {}
  attach(element?: HTMLMediaElement): HTMLMediaElement {
    const el = element ?? document.createElement('video')
    el.dataset.loopbackVideo = this.identity
    const canvas = document.createElement('canvas')
    canvas.width = 320
    canvas.height = 180
    el.srcObject = canvas.captureStream(1)
    return el
  }
  detach(element?: HTMLMediaElement): HTMLMediaElement[] {
    if (!element) return []
    element.srcObject = null
    delete element.dataset.loopbackVideo
    return [element]
  }
}

function claimsOf(token: string): { sub?: string; name?: string } {
  try {
    const part = token.split('.')[1].replace(/-/g, '+').replace(/_/g, '/')
    return JSON.parse(atob(part)) as { sub?: string; name?: string }
  } catch {
    return {}
  }
}

class LoopbackRoom implements CallRoomLike {
  remoteParticipants = new Map<string, CallRemoteParticipant>()
  private listeners = new Map<string, ((...args: never[]) => void)[]>()
  private socket: WebSocket | null = null
  private mic: DeviceTrack | null = null
  private camera: DeviceTrack | null = null
  private cameras = new Map<string, PlaceholderVideo>()
  localParticipant = {
    identity: '',
    name: '',
    isSpeaking: false,
    connectionQuality: 'excellent',
    publishTrack: async (track: CallLocalTrack, options: { source: string }) => {
      const t = track as DeviceTrack
      if (options.source === 'microphone') this.mic = t
      else this.camera = t
      t.onChange = () => this.sendState()
      this.sendState()
    },
    unpublishTrack: async (track: CallLocalTrack) => {
      if (track === this.camera) this.camera = null
      if (track === this.mic) this.mic = null
      this.sendState()
    },
  }

  on(event: string, listener: (...args: never[]) => void) {
    this.listeners.set(event, [...(this.listeners.get(event) ?? []), listener])
    return this
  }

  private fire(event: string, ...args: unknown[]) {
    for (const l of this.listeners.get(event) ?? []) (l as (...a: unknown[]) => void)(...args)
  }

  private sendState() {
    if (this.socket?.readyState !== WebSocket.OPEN) return
    this.socket.send(JSON.stringify({ type: 'state', mic: !!this.mic && !this.mic.isMuted, camera: !!this.camera }))
  }

  private view(m: Member): CallRemoteParticipant {
    let video = this.cameras.get(m.identity)
    if (!video) this.cameras.set(m.identity, (video = new PlaceholderVideo(m.identity)))
    const publications = new Map<string, CallTrackPublication>()
    if (m.camera)
      publications.set('camera', {
        source: 'camera',
        kind: 'video',
        track: video,
        isSubscribed: true,
        isMuted: false,
        setSubscribed: () => {},
      })
    return {
      identity: m.identity,
      name: m.name,
      isMicrophoneEnabled: m.mic,
      isCameraEnabled: m.camera,
      isSpeaking: false,
      connectionQuality: 'good',
      trackPublications: publications,
    }
  }

  private apply(list: Member[]) {
    const others = list.filter((m) => m.identity !== this.localParticipant.identity)
    const before = new Set(this.remoteParticipants.keys())
    this.remoteParticipants = new Map(others.map((m) => [m.identity, this.view(m)]))
    for (const id of before)
      if (!this.remoteParticipants.has(id)) this.fire(RoomEvent.ParticipantDisconnected, { identity: id })
    for (const p of this.remoteParticipants.values())
      this.fire(before.has(p.identity) ? RoomEvent.TrackMuted : RoomEvent.ParticipantConnected, p)
  }

  connect(url: string, token: string): Promise<void> {
    const claims = claimsOf(token)
    this.localParticipant.identity = claims.sub ?? ''
    this.localParticipant.name = claims.name ?? ''
    return new Promise((resolve, reject) => {
      const socket = new WebSocket(`${url}/loopback?access_token=${encodeURIComponent(token)}`)
      this.socket = socket
      let joined = false
      socket.onmessage = (e) => {
        const msg = JSON.parse(String(e.data)) as { type: string; list?: Member[] }
        if (msg.type !== 'members') return
        this.apply(msg.list ?? [])
        if (!joined) {
          joined = true
          resolve()
        }
      }
      socket.onerror = () => {
        if (!joined) reject(new Error('media server unreachable'))
      }
      socket.onclose = () => {
        if (joined && this.socket === socket) this.fire(RoomEvent.Disconnected)
      }
    })
  }

  async disconnect() {
    const socket = this.socket
    this.socket = null
    socket?.close()
    this.fire(RoomEvent.Disconnected)
  }

  async startAudio() {}
}

async function deviceTrack(kind: 'audio' | 'video'): Promise<DeviceTrack> {
  const stream = await navigator.mediaDevices.getUserMedia(kind === 'audio' ? { audio: true } : { video: true })
  return new DeviceTrack(kind, stream.getTracks()[0])
}

export function loopbackCallMedia(): CallRoomFactories {
  return {
    createRoom: () => new LoopbackRoom(),
    createMicrophoneTrack: () => deviceTrack('audio'),
    createCameraTrack: () => deviceTrack('video'),
  }
}

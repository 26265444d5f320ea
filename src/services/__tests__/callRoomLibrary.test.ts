// The media library loads with the first call: the room it creates gets the
// listeners registered before it existed, the simulcast presets, and the call's
// steps wait for it.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createCallRoom, RoomEvent } from '@/services/callRoom'
import { FakeLocalTrack, FakeRoom } from '@/services/__tests__/callRoomFakes'

const lib = vi.hoisted(() => ({ rooms: [] as unknown[], options: [] as unknown[] }))

vi.mock('livekit-client', () => ({
  Room: class {
    constructor(options: unknown) {
      lib.options.push(options)
      const room = new FakeRoom()
      lib.rooms.push(room)
      return room
    }
  },
  VideoPresets: { h180: 'h180', h360: 'h360' },
  createLocalAudioTrack: async () => new FakeLocalTrack('audio'),
  createLocalVideoTrack: async () => new FakeLocalTrack('video'),
}))

beforeEach(() => {
  vi.stubGlobal('navigator', { ...navigator, mediaDevices: { getUserMedia: vi.fn() } })
  vi.stubGlobal('RTCPeerConnection', function RTCPeerConnection() {})
})

afterEach(() => {
  vi.unstubAllGlobals()
})

describe('the media library in a call', () => {
  it('creates the room once loaded, with the earlier listeners and the presets, and connects it', async () => {
    const states: string[] = []
    const handle = createCallRoom({
      onParticipants: () => {},
      onState: (s) => states.push(s),
      onLocalQuality: () => {},
      onAudioOnly: () => {},
    })
    await handle.openMicrophone()
    await handle.connect('wss://media', 'tok')

    const room = lib.rooms.at(-1) as FakeRoom
    expect(room.connected).toBe(true)
    expect(lib.options.at(-1)).toMatchObject({ publishDefaults: { videoSimulcastLayers: ['h180', 'h360'] } })
    expect([...room.listeners.keys()]).toEqual(expect.arrayContaining(Object.values(RoomEvent)))
    expect(room.published.map((t) => t.kind)).toEqual(['audio'])
    room.fire(RoomEvent.Disconnected)
    expect(states).toEqual(['connected', 'disconnected'])
    handle.close()
  })
})

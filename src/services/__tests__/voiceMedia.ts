// A scripted microphone for voice tests: getUserMedia answers a stream of one track,
// and the media recorder hands over one chunk of the given size when stopped.
import { vi } from 'vitest'

export function fakeMediaRecorder(supported: string, chunkBytes: number) {
  return class FakeMediaRecorder {
    static isTypeSupported = (t: string) => t === supported
    state = 'inactive'
    mimeType: string
    ondataavailable: ((e: { data: Blob }) => void) | null = null
    onstop: (() => void) | null = null
    constructor(_stream: unknown, options?: { mimeType?: string }) {
      this.mimeType = options?.mimeType ?? ''
    }
    start() {
      this.state = 'recording'
    }
    stop() {
      this.state = 'inactive'
      this.ondataavailable?.({ data: new Blob(['a'.repeat(chunkBytes)], { type: this.mimeType }) })
      this.ondataavailable?.({ data: new Blob([]) })
      this.onstop?.()
    }
  }
}

/** Installs the recorder and a microphone whose capture runs `getUserMedia`; returns the track. */
export function stubMicrophone(
  supported: string,
  chunkBytes: number,
  getUserMedia?: () => Promise<unknown>,
): { stop: ReturnType<typeof vi.fn> } {
  const track = { stop: vi.fn() }
  vi.stubGlobal('MediaRecorder', fakeMediaRecorder(supported, chunkBytes))
  vi.stubGlobal('navigator', {
    ...navigator,
    mediaDevices: { getUserMedia: vi.fn(getUserMedia ?? (async () => ({ getTracks: () => [track] }))) },
  })
  return track
}

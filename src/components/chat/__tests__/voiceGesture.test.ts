import { describe, expect, it } from 'vitest'
import { createVoiceGesture } from '@/components/chat/voiceGesture'
import { barPlayedPercent, barHeightPercent, voiceProgress } from '@/utils/timeline/voiceWave'
import { formatRecordingTime, waveBarHeights } from '@/components/chat/voiceWave'

/** The gesture with a recorder that runs once `start` was asked (unless slow) and frames run on demand. */
function harness({ slow = false } = {}) {
  const events: string[] = []
  const frames: (() => void)[] = []
  let recording = false
  let locked = false
  const state = { offset: { x: 0, y: 0 }, dragging: false }
  const gesture = createVoiceGesture(
    {
      start: () => {
        events.push('start')
        if (!slow) recording = true
      },
      stop: () => {
        events.push('stop')
        recording = false
      },
      cancel: () => {
        events.push('cancel')
        recording = false
      },
      lock: () => {
        events.push('lock')
        locked = true
      },
      cancelIntent: (on) => events.push(`intent:${on}`),
      cancelProgress: (v) => events.push(`progress:${v}`),
    },
    {
      recording: () => recording,
      locked: () => locked,
      requestFrame: (step) => frames.push(step),
      cancelFrame: () => frames.splice(0),
    },
    state,
  )
  const frame = () => frames.splice(0).forEach((f) => f())
  return {
    gesture,
    events,
    state,
    frame,
    frames,
    setRecording: (on: boolean) => (recording = on),
    drag(dx: number, dy: number) {
      gesture.move({ x: 100 + dx, y: 300 + dy })
      frame()
    },
  }
}

describe('the record gesture', () => {
  it.each([
    ['79 px left and released sends', -79, 0, 'stop'],
    ['80 px left and released cancels', -80, 0, 'cancel'],
    ['a slide right is no cancel', 40, 0, 'stop'],
    ['59 px up is not yet a lock', 0, -59, 'stop'],
  ])('%s', (_name, dx, dy, last) => {
    const h = harness()
    h.gesture.down({ x: 100, y: 300 })
    h.drag(dx, dy)
    h.gesture.up()
    expect(h.events.at(-1)).toBe(last)
    expect(h.state.offset).toEqual({ x: 0, y: 0 })
  })

  it('locks at 60 px up even when the same frame is 90 px left; releasing then sends nothing', () => {
    const h = harness()
    h.gesture.down({ x: 100, y: 300 })
    h.drag(-90, -60)
    expect(h.events).toEqual(['start', 'intent:false', 'progress:0', 'lock'])
    h.gesture.up()
    h.drag(-200, 0)
    expect(h.events.at(-1)).toBe('lock')
    // Presses on the button are ignored while locked; the overlay or the keyboard send.
    expect(h.gesture.down({ x: 0, y: 0 })).toBe(false)
    h.gesture.keyClick()
    expect(h.events.at(-1)).toBe('stop')
  })

  it('keeps only the latest move between two frames and clamps the button to the distances', () => {
    const h = harness()
    h.gesture.down({ x: 100, y: 300 })
    h.gesture.move({ x: 90, y: 300 })
    h.gesture.move({ x: 60, y: 300 })
    h.gesture.move({ x: -100, y: 280 })
    expect(h.frames).toHaveLength(1)
    h.frame()
    expect(h.events.slice(1)).toEqual(['progress:1', 'intent:true'])
    expect(h.state.offset).toEqual({ x: -80, y: -20 })
    // Back under the distance clears the intent once.
    h.drag(-40, 0)
    h.drag(-30, 0)
    expect(h.events.filter((e) => e.startsWith('intent'))).toEqual(['intent:true', 'intent:false'])
    expect(h.events.at(-1)).toBe('progress:0.375')
  })

  it('leaves a slow recorder running after a quick tap; the next press and release stop it', () => {
    const h = harness({ slow: true })
    h.gesture.down({ x: 100, y: 300 })
    h.gesture.up()
    expect(h.events).toEqual(['start'])
    h.setRecording(true)
    h.gesture.down({ x: 100, y: 300 })
    h.gesture.up()
    expect(h.events).toEqual(['start', 'stop'])
  })

  it.each([
    ['the system taking the pointer', (h: ReturnType<typeof harness>) => h.gesture.pointerCancel()],
    ['Escape', (h: ReturnType<typeof harness>) => h.gesture.escape()],
  ])('cancels on %s', (_name, act) => {
    const h = harness()
    h.gesture.down({ x: 100, y: 300 })
    act(h)
    expect(h.events).toEqual(['start', 'cancel'])
  })

  it('starts and stops from the keyboard', () => {
    const h = harness()
    h.gesture.keyClick()
    h.gesture.keyClick()
    expect(h.events).toEqual(['start', 'stop'])
  })
})

describe('voice waveforms', () => {
  it.each([
    // bar i of n, progress -> played percent
    [0, 4, 0.25, 100],
    [1, 4, 0.25, 0],
    [1, 4, 0.375, 50],
    [3, 4, 1, 100],
    [0, 4, 0, 0],
  ])('bar %i of %i at %f is %f %% played', (i, n, p, played) => {
    expect(barPlayedPercent(i, n, p)).toBeCloseTo(played)
  })

  it.each([
    [true, 3, 6, 0.5],
    [true, 9, 6, 1],
    [false, 3, 6, 0],
    [true, 3, null, 0],
  ])('progress of a note (current %s, %f s of %s)', (current, time, duration, p) => {
    expect(voiceProgress(current, time, duration)).toBe(p)
  })

  it('keeps silent bars visible: 20 % in the bubble, 12 % while recording, padded at the front', () => {
    expect([0, 0.1, 0.5, 2].map(barHeightPercent)).toEqual([20, 20, 50, 100])
    expect(waveBarHeights([1, 0.5, -1], 5)).toEqual([12, 12, 100, 56, 12])
    expect(waveBarHeights([0.2, 0.4, 1], 2)).toEqual([12 + 0.4 * 88, 100])
  })

  it.each([
    [0, '00:00'],
    [65_900, '01:05'],
    [600_000, '10:00'],
  ])('a recording of %i ms shows %s', (ms, text) => {
    expect(formatRecordingTime(ms)).toBe(text)
  })
})

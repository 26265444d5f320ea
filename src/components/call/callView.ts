// What the call screens show, worked out from the call store's state without Vue:
// the grid per participant count, the status line, the pill's drag rule and the
// banner's faces.
import type { CallParticipant } from '@/services/callRoom'
import type { CallPhase } from '@/stores/call'
import type { Call } from '@/types/call'
import { formatDuration } from '@/utils/text/format'
import { formatCallLog } from '@/utils/text/previews'
import type { Translate } from '@/utils/text/translate'

export interface GridLayout {
  columns: number
  rows: number
}

/** Largest participant count first served by each layout. */
export const CALL_GRID_LAYOUTS: readonly (readonly [number, GridLayout])[] = [
  [1, { columns: 1, rows: 1 }],
  [2, { columns: 1, rows: 2 }],
  [4, { columns: 2, rows: 2 }],
  [9, { columns: 3, rows: 3 }],
]
const LARGEST_GRID: GridLayout = { columns: 4, rows: 4 }

export function gridLayout(count: number): GridLayout {
  for (const [upTo, layout] of CALL_GRID_LAYOUTS) if (count <= upTo) return layout
  return LARGEST_GRID
}

export const CALL_PILL_DRAG_THRESHOLD_PX = 6

export interface Point {
  x: number
  y: number
}

/** A press becomes a drag once the pointer is farther than the threshold from where it went down. */
export function isPillDrag(start: Point, now: Point): boolean {
  return Math.hypot(now.x - start.x, now.y - start.y) > CALL_PILL_DRAG_THRESHOLD_PX
}

export const CALL_BANNER_MAX_FACES = 3

/** The first few ids of a live call that are members of the channel, as those members. */
export function bannerFaces<M>(ids: readonly string[], memberOf: (id: string) => M | undefined): M[] {
  const faces: M[] = []
  for (const id of ids) {
    const member = memberOf(id)
    if (member) faces.push(member)
    if (faces.length === CALL_BANNER_MAX_FACES) break
  }
  return faces
}

export function isLivePhase(phase: CallPhase): boolean {
  return phase === 'active' || phase === 'reconnecting'
}

/** The line under the title: the phase, the running time, or the ended call's log line. */
export function callStatusText(
  phase: CallPhase,
  call: Call | null,
  elapsed: number,
  t: Translate,
  userId: string,
): string {
  switch (phase) {
    case 'outgoing':
      return t('calls.calling')
    case 'incoming':
      return t(call?.kind === 'video' ? 'calls.incomingVideo' : 'calls.incoming')
    case 'connecting':
      return t('calls.connecting')
    case 'active':
      return formatDuration(elapsed)
    case 'reconnecting':
      return t('calls.reconnecting')
    case 'ended':
      return formatCallLog(call, t, userId)
    default:
      return ''
  }
}

export type OverlayMain = 'grid' | 'remote-video' | 'centred'

/** Which main area the overlay shows, and the remote and self-view participants. */
export function overlayLayout(
  phase: CallPhase,
  group: boolean,
  participants: readonly CallParticipant[],
): { main: OverlayMain; remote: CallParticipant | null; self: CallParticipant | null } {
  const live = isLivePhase(phase)
  const remote = participants.find((p) => !p.isLocal) ?? null
  const local = participants.find((p) => p.isLocal) ?? null
  if (group && (live || phase === 'connecting')) return { main: 'grid', remote, self: null }
  const self = !group && local?.videoTrack ? local : null
  if (!group && live && remote?.videoTrack) return { main: 'remote-video', remote, self }
  return { main: 'centred', remote, self }
}

// The service's call record, also carried inside "call" messages.
import type { Person } from '@/types/person'

export type CallKind = 'audio' | 'video'
export type CallOutcome = 'completed' | 'declined' | 'missed' | 'cancelled' | 'busy' | 'failed'

export interface Call {
  id: string
  team_id: string
  channel_id: string
  is_group: boolean
  kind: CallKind
  /** "ringing" while a one-to-one call rings, "ended" when over; any other value means live. */
  state: string
  caller_id?: string | null
  callee_id?: string | null
  caller?: Person | null
  callee?: Person | null
  participants?: Person[] | null
  participant_ids?: string[] | null
  outcome?: CallOutcome | null
  duration_s?: number | null
}

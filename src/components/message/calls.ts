// What a call record in the timeline may ask of the calls screen: whether the
// user is already in a call, and joining one. The calls feature provides it;
// without it no Join is offered.
import type { InjectionKey } from 'vue'

export interface TimelineCallActions {
  isInCall(callId: string): boolean
  join(callId: string): void
}

export const TIMELINE_CALL_ACTIONS: InjectionKey<TimelineCallActions> = Symbol('timeline-call-actions')

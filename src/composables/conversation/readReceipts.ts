// Telling the service which messages of others the user has seen, one request
// per message, while the conversation is on screen and the user is looking.
// At most four requests run at once; failures back off, and a message that
// keeps failing (or that the service refuses outright) is given up.
import { getCurrentScope, onScopeDispose, watch } from 'vue'
import { postMessageRead } from '@/api/messages'
import { getErrorStatus, isNetworkError } from '@/services/errors'
import { isActivelyViewing, onAttentionChange } from '@/services/lifecycle'
import { useChatStore } from '@/stores/chat'
import type { Message } from '@/types/message'

export const RECEIPT_SWEEP_DELAY_MS = 250
export const RECEIPT_BACKOFF_BASE_MS = 1000
export const RECEIPT_BACKOFF_MAX_MS = 30_000
export const RECEIPT_MAX_IN_FLIGHT = 4
export const RECEIPT_MAX_FAILURES = 8
const GIVE_UP_AT_ONCE = new Set([401, 403, 404])

export interface ReadReceiptDeps {
  messages: () => readonly Message[]
  channelId: () => string
  onScreen: () => boolean
  tag: string
  userId: () => string
  teamId: () => string
  activelyViewing: () => boolean
  post: (team: string, channel: string, message: string) => Promise<unknown>
  applied: (messageId: string, userId: string, channelId: string) => void
  onAttention: (fn: (attentive: boolean) => void) => () => void
}

/** The pacing itself, with everything it talks to handed in. */
export function createReadReceipts(d: ReadReceiptDeps) {
  let started = false
  let dropAttention: (() => void) | null = null
  const inFlight = new Set<string>()
  const failures = new Map<string, number>()
  const givenUp = new Set<string>()
  const done = new Set<string>()
  let streak = 0
  let timer: ReturnType<typeof setTimeout> | null = null
  let timerDue = 0

  const mayReport = () => started && d.onScreen() && d.activelyViewing()

  function candidates(): Message[] {
    const me = d.userId()
    if (!me) return []
    return d
      .messages()
      .filter(
        (m) =>
          !!m.id &&
          !m.id.startsWith('local-') &&
          m.sender_id !== me &&
          !(m.read_by ?? []).includes(me) &&
          !inFlight.has(m.id) &&
          !givenUp.has(m.id) &&
          !done.has(m.id),
      )
  }

  function clearTimer(): void {
    if (timer) clearTimeout(timer)
    timer = null
  }

  function schedule(delay: number): void {
    const due = Date.now() + delay
    if (timer && timerDue <= due) return
    clearTimer()
    timerDue = due
    timer = setTimeout(run, delay)
  }

  function nextDelay(): number {
    return streak === 0
      ? RECEIPT_SWEEP_DELAY_MS
      : Math.min(RECEIPT_BACKOFF_BASE_MS * 2 ** (streak - 1), RECEIPT_BACKOFF_MAX_MS)
  }

  function run(): void {
    timer = null
    const me = d.userId()
    const team = d.teamId()
    if (!mayReport() || !me || !team) return
    const free = RECEIPT_MAX_IN_FLIGHT - inFlight.size
    if (free <= 0) return
    for (const m of candidates().slice(0, free)) {
      const channel = m.channel_id || d.channelId()
      if (!channel) continue
      inFlight.add(m.id)
      d.post(team, channel, m.id).then(
        () => {
          streak = 0
          failures.delete(m.id)
          done.add(m.id)
          d.applied(m.id, me, channel)
          settle(m.id)
        },
        (e: unknown) => {
          console.warn(`${d.tag} mark read failed`, e instanceof Error ? e.message : e)
          if (isNetworkError(e)) {
            streak++
          } else if (GIVE_UP_AT_ONCE.has(getErrorStatus(e))) {
            givenUp.add(m.id)
          } else {
            const count = (failures.get(m.id) ?? 0) + 1
            failures.set(m.id, count)
            if (count >= RECEIPT_MAX_FAILURES) givenUp.add(m.id)
            streak++
          }
          settle(m.id)
        },
      )
    }
  }

  function settle(id: string): void {
    inFlight.delete(id)
    if (started && candidates().length > 0) schedule(nextDelay())
  }

  function sweep(): void {
    if (!mayReport()) return
    streak = 0
    schedule(RECEIPT_SWEEP_DELAY_MS)
  }

  function reset(): void {
    clearTimer()
    failures.clear()
    givenUp.clear()
    done.clear()
    streak = 0
  }

  function start(): void {
    if (started) return
    started = true
    reset()
    dropAttention = d.onAttention((attentive) => {
      if (attentive) sweep()
    })
    sweep()
  }

  function stop(): void {
    started = false
    clearTimer()
    dropAttention?.()
    dropAttention = null
  }

  return { sweep, start, stop, reset }
}

export interface ReadReceiptOptions {
  messages: () => readonly Message[]
  channelId: () => string
  onScreen: () => boolean
  tag: string
}

export function useReadReceipts(options: ReadReceiptOptions) {
  const chat = useChatStore()
  const receipts = createReadReceipts({
    ...options,
    userId: () => chat.userId,
    teamId: () => chat.teamId,
    activelyViewing: isActivelyViewing,
    post: postMessageRead,
    applied: (messageId, userId, channelId) => chat.applyReadReceipt(messageId, userId, channelId),
    onAttention: onAttentionChange,
  })
  watch(
    () => options.messages().length,
    () => receipts.sweep(),
  )
  watch(
    () => chat.connection,
    (now, before) => {
      if (now === 'online' && before !== 'online') receipts.sweep()
    },
  )
  if (getCurrentScope()) onScopeDispose(receipts.stop)
  return receipts
}

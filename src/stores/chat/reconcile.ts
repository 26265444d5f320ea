// Reconciliation of the service's messages with the client's local copies.
// Pure list operations: the store decides which list and what follows.
import { toRaw } from 'vue'
import { isSystemMessage, type Message } from '../../types/message'
import { indexOfMessage, insertBySeq, unsequencedStart } from './ordering'

export type MergeResult = 'replaced' | 'duplicate' | 'appended'

export interface MergeOutcome {
  result: MergeResult
  /** The listed object that now stands for the service message (absent for "duplicate"). */
  message?: Message
  /** The local copy the service message replaced. */
  replacedId?: string
}

function isBlobUrl(url: unknown): url is string {
  return typeof url === 'string' && url.startsWith('blob:')
}

/** Revokes every object URL a local copy holds (voice, file, thumbnail, album items). */
export function revokeBlobUrls(message: Message): void {
  const urls = [message.voice_url, message.file_url, message.file_thumbnail_url]
  for (const a of message.attachments ?? []) urls.push(a.url, a.thumbnail_url)
  for (const url of new Set(urls)) if (isBlobUrl(url)) URL.revokeObjectURL(url)
}

type MediaKind = 'voice' | 'file' | 'text'

function mediaKind(m: Message): MediaKind {
  if (m.voice_url) return 'voice'
  if (m.file_url || (m.attachments?.length ?? 0) > 0) return 'file'
  return 'text'
}

function sameText(a: Message, b: Message): boolean {
  return (a.content ?? undefined) === (b.content ?? undefined)
}

/**
 * Index of the local copy the service message stands for, or -1. A message that
 * carries a `temp_id` matches only the entry with that id, whatever its status;
 * the content rule is only for echoes without one, and only between pending
 * messages of the same sender and the same kind (text, file, voice). Local
 * copies have no seq, so only the unsequenced tail is searched.
 */
export function findLocalCopy(list: readonly Message[], incoming: Message): number {
  list = toRaw(list)
  const start = unsequencedStart(list)
  const tempId = incoming.temp_id
  if (tempId) {
    for (let i = start; i < list.length; i++) if (list[i].id === tempId) return i
    return -1
  }
  if (isSystemMessage(incoming)) return -1
  const kind = mediaKind(incoming)
  for (let i = start; i < list.length; i++) {
    const entry = list[i]
    if (entry.status !== 'pending' || entry.sender_id !== incoming.sender_id || mediaKind(entry) !== kind) continue
    if (
      sameText(entry, incoming) ||
      (!!entry.voice_url && entry.voice_url === incoming.voice_url) ||
      (!!entry.file_url && entry.file_url === incoming.file_url)
    ) {
      return i
    }
  }
  return -1
}

/**
 * Copies the service's fields onto a listed message, keeping the client's
 * status and, when it had one, its temporary id.
 */
export function mergeServiceFields(present: Message, incoming: Message): void {
  const { status, temp_id: tempId } = present
  Object.assign(present, incoming)
  present.status = status
  if (tempId) present.temp_id = tempId
  else if (status === undefined) delete present.status
}

/** Removes the local copy whose id is `tempId`, revoking its object URLs; returns whether there was one. */
export function dropLocalCopy(list: Message[], tempId: string | null | undefined): boolean {
  if (!tempId) return false
  const raw = toRaw(list)
  for (let i = unsequencedStart(raw); i < raw.length; i++) {
    if (raw[i].id === tempId) {
      revokeBlobUrls(raw[i])
      list.splice(i, 1)
      return true
    }
  }
  return false
}

/**
 * Merges a message from the service into a list. A matching local copy is
 * replaced; when the service message is already listed too (a history page
 * brought it before its echo), the local copy just goes and the listed one
 * stays, so the message is never listed twice.
 */
export function mergeIncomingMessage(list: Message[], incoming: Message): MergeOutcome {
  const local = findLocalCopy(list, incoming)
  if (local >= 0) {
    const copy = list[local]
    revokeBlobUrls(copy)
    list.splice(local, 1)
    const listed = indexOfMessage(list, incoming.id, incoming.seq)
    if (listed >= 0) {
      const present = list[listed]
      mergeServiceFields(present, incoming)
      present.status = 'sent'
      return { result: 'replaced', message: present, replacedId: copy.id }
    }
    incoming.status = 'sent'
    return { result: 'replaced', message: list[insertBySeq(list, incoming)], replacedId: copy.id }
  }
  if (indexOfMessage(list, incoming.id, incoming.seq) >= 0) return { result: 'duplicate' }
  incoming.status = 'sent'
  return { result: 'appended', message: list[insertBySeq(list, incoming)] }
}

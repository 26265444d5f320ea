// A card's comments and activity as one time line, and the sentence each activity
// entry reads as.
import type { CardComment, CardEvent, CardEventKind } from '@/types/board'
import type { Translate } from '@/utils/text/translate'

export type ActivityEntry = { kind: 'comment'; comment: CardComment } | { kind: 'event'; event: CardEvent }

const EVENT_KEYS: Readonly<Record<CardEventKind, string>> = {
  created: 'board.eventCreated',
  renamed: 'board.eventRenamed',
  notes_edited: 'board.eventNotesEdited',
  assigned: 'board.eventAssigned',
  unassigned: 'board.eventUnassigned',
  moved: 'board.eventMoved',
  files_added: 'board.eventFilesAdded',
  files_removed: 'board.eventFilesRemoved',
  archived: 'board.eventArchived',
  restored: 'board.eventRestored',
}

const timeOf = (text: string) => {
  const ms = Date.parse(text)
  return Number.isNaN(ms) ? 0 : ms
}

/**
 * Comments in the order the service sent them; with the details shown, comments
 * and events together by time (a stable sort, so equal times keep comments first).
 */
export function activityTimeline(
  comments: readonly CardComment[],
  events: readonly CardEvent[],
  showDetails: boolean,
): ActivityEntry[] {
  const rows: ActivityEntry[] = comments.map((comment) => ({ kind: 'comment', comment }))
  if (!showDetails) return rows
  // A kind this client does not know has no sentence to show.
  for (const event of events) if (Object.hasOwn(EVENT_KEYS, event.kind)) rows.push({ kind: 'event', event })
  const at = (row: ActivityEntry) => timeOf(row.kind === 'comment' ? row.comment.created_at : row.event.created_at)
  return rows.map((row) => ({ row, time: at(row) })).sort((a, b) => a.time - b.time).map((r) => r.row)
}

/** The sentence of an activity entry; people who left read as a former member. */
export function eventText(event: CardEvent, t: Translate): string {
  const gone = t('board.commentAuthorGone')
  const to = event.to ?? ''
  const parsed = Number.parseInt(to, 10)
  const count = Number.isNaN(parsed) ? 0 : parsed
  const named = {
    actor: event.actor?.display_name || gone,
    name: event.subject?.display_name || gone,
    from: event.from ?? '',
    to,
    count,
  }
  return t(EVENT_KEYS[event.kind], named, count)
}

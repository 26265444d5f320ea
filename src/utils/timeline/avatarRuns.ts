// The sender avatars beside runs of messages: one avatar per run of grouped
// messages of one sender among the rows on screen, spanning the run so that it
// can ride along beside the run's lowest visible message.
import { isSystemMessage, type Message } from '@/types/message'
import { isGroupedWithPrevious, isMessageRow, type TimelineRow } from './rows'

export interface AvatarRun {
  key: string
  top: number
  height: number
  lastIndex: number
  senderId: string
  name: string
  avatarUrl: string | null
  deleted: boolean
}

export interface PlacedRow {
  index: number
  start: number
  end: number
}

export const AVATAR_SIZE_PX = 36

export function buildAvatarRuns(
  placed: readonly PlacedRow[],
  rows: readonly TimelineRow[],
  userId: string,
  leftAligned: boolean,
): AvatarRun[] {
  const runs: AvatarRun[] = []
  for (const { index, start, end } of placed) {
    const row = rows[index]
    if (!isMessageRow(row) || isSystemMessage(row)) continue
    if (row.sender_id === userId && !leftAligned) continue
    const grouped = isGroupedWithPrevious(rows[index - 1], row)
    const last = runs[runs.length - 1]
    if (grouped && last && last.lastIndex === index - 1) {
      last.height = Math.max(AVATAR_SIZE_PX, end - 8 - last.top)
      last.lastIndex = index
      continue
    }
    const top = start + (grouped ? 0 : 14)
    runs.push({
      key: row.id,
      top,
      height: Math.max(AVATAR_SIZE_PX, end - 8 - top),
      lastIndex: index,
      senderId: row.sender_id,
      name: (row as Message).sender_name ?? '',
      avatarUrl: row.sender_avatar_url ?? null,
      deleted: row.sender_is_active === false,
    })
  }
  return runs
}

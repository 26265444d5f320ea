// The user's chat inbox feed, newest first, paged by (event_at, cursor_id).
import { apiGet, apiPath, appendQuery } from '@/services/api'
import type { InboxKind, InboxPage } from '@/types/inbox'

export async function getTeamMentions(
  t: string,
  options: { kind?: InboxKind; limit?: number; before?: string; beforeId?: string } = {},
) {
  const path = appendQuery(apiPath`/teams/${t}/mentions`, {
    kind: options.kind,
    limit: options.limit,
    before: options.before,
    before_id: options.beforeId,
  })
  return apiGet<InboxPage>(path)
}

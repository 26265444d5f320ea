// The activity line of a conversation: who is typing, recording or sending.
export type ActivityKind = 'typing' | 'voicing' | 'sending'
export interface ActivityActorView {
  userId: string
  userName: string
  kind: ActivityKind
}

type Translate = (key: string, values?: Record<string, unknown>) => string

const ONE: Record<ActivityKind, string> = {
  typing: 'chat.activityTyping',
  voicing: 'chat.activityVoicing',
  sending: 'chat.activitySending',
}
const MANY: Record<ActivityKind, string> = {
  typing: 'chat.activityTypingMany',
  voicing: 'chat.activityVoicingMany',
  sending: 'chat.activitySendingMany',
}

export function formatActivity(actors: readonly ActivityActorView[], t: Translate): string {
  if (actors.length === 0) return ''
  if (actors.length === 1) return t(ONE[actors[0]!.kind], { name: actors[0]!.userName })
  const kinds = new Set(actors.map((a) => a.kind))
  if (kinds.size === 1) return t(MANY[actors[0]!.kind], { count: actors.length })
  return t('chat.activityMany', { count: actors.length })
}

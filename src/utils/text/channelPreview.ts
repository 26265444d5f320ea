// The preview line under a conversation in the lists: who wrote the last message
// and its one-line preview, or the line of a system message.
import type { ChannelLastMessage } from '@/types/channel'
import { formatMessagePreview, formatSystemMessage } from './previews'
import type { Translate } from './translate'

export interface ChannelPreview {
  text: string
  /** No message yet: the screen shows the line in italics. */
  empty: boolean
}

export function formatChannelPreview(
  lastMessage: ChannelLastMessage | null | undefined,
  selfId: string,
  t: Translate,
): ChannelPreview {
  if (!lastMessage) return { text: t('home.noMessages'), empty: true }
  const kind = lastMessage.kind ?? 'user'
  if (kind !== 'user') return { text: formatSystemMessage({ ...lastMessage, kind }, t, selfId), empty: false }
  const preview = formatMessagePreview(lastMessage, t)
  const own = selfId !== '' && lastMessage.sender_id === selfId
  const sender = own ? t('home.you') : (lastMessage.sender_name ?? '').trim()
  return { text: sender ? t('home.previewLine', { sender, preview }) : preview, empty: false }
}

// The spoken name of a reaction emoji for assistive technology.
import { findEmoji } from '@/utils/text/emoji'
import { REACTION_EMOJI_NAMES } from './bubble'

export function reactionLabel(
  t: (key: string, values?: Record<string, unknown>) => string,
  emoji: string,
  active: boolean,
): string {
  const key = REACTION_EMOJI_NAMES[emoji]
  const spoken = key ? t(`chat.emoji.${key}`) : (findEmoji(emoji)?.name ?? emoji)
  return t(active ? 'chat.removeReaction' : 'chat.reactWith', { emoji: spoken })
}

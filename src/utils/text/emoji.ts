// The emoji offered for reactions and completion, in the order they are shown.
// The name is the search name emoji completion matches against.

export interface EmojiEntry {
  emoji: string
  name: string
}

export interface EmojiCategory {
  id: string
  emojis: readonly EmojiEntry[]
}

function entries(...pairs: (readonly [string, string])[]): EmojiEntry[] {
  return pairs.map(([emoji, name]) => ({ emoji, name }))
}

export const EMOJI_CATEGORIES: readonly EmojiCategory[] = [
  {
    id: 'smileys',
    emojis: entries(
      ['😀', 'grin'],
      ['😃', 'smile'],
      ['😄', 'happy'],
      ['😁', 'beam'],
      ['😆', 'laugh squint'],
      ['😅', 'sweat laugh'],
      ['🤣', 'rolling laugh'],
      ['😂', 'tears of joy'],
      ['🙂', 'slight smile'],
      ['🙃', 'upside down'],
      ['😉', 'wink'],
      ['😊', 'blush'],
      ['😍', 'heart eyes'],
      ['🥰', 'in love'],
      ['😘', 'kiss'],
      ['😋', 'yum'],
      ['😜', 'tongue wink'],
      ['🤪', 'zany'],
      ['🤗', 'hug'],
      ['🤔', 'thinking'],
      ['🤨', 'raised eyebrow'],
      ['😐', 'neutral'],
      ['😌', 'relieved'],
      ['😴', 'sleeping'],
      ['😪', 'sleepy'],
      ['😮', 'wow'],
      ['😯', 'hushed'],
      ['😲', 'astonished'],
      ['😢', 'sad'],
      ['😭', 'crying'],
      ['😤', 'triumph'],
      ['😡', 'angry'],
      ['🥺', 'pleading'],
      ['😳', 'flushed'],
      ['😱', 'screaming'],
      ['🤯', 'mind blown'],
    ),
  },
  {
    id: 'gestures',
    emojis: entries(
      ['👍', 'thumbs up'],
      ['👎', 'thumbs down'],
      ['👌', 'ok hand'],
      ['🤌', 'pinched fingers'],
      ['✌️', 'victory'],
      ['✍️', 'writing hand'],
      ['🤞', 'crossed fingers'],
      ['🤝', 'handshake'],
      ['🙏', 'thanks'],
      ['👏', 'clap'],
      ['🙌', 'raised hands'],
      ['💪', 'strong'],
      ['👋', 'wave'],
      ['🤙', 'call me'],
      ['🫶', 'heart hands'],
    ),
  },
  {
    id: 'hearts',
    emojis: entries(
      ['❤️', 'heart'],
      ['🧡', 'orange heart'],
      ['💛', 'yellow heart'],
      ['💚', 'green heart'],
      ['💙', 'blue heart'],
      ['💜', 'purple heart'],
      ['🖤', 'black heart'],
      ['🤍', 'white heart'],
      ['💔', 'broken heart'],
      ['💕', 'two hearts'],
    ),
  },
  {
    id: 'celebration',
    emojis: entries(
      ['🎉', 'party'],
      ['🎊', 'confetti'],
      ['🥳', 'partying face'],
      ['🎂', 'birthday cake'],
      ['🎁', 'gift'],
      ['✨', 'sparkles'],
      ['🔥', 'fire'],
      ['⭐', 'star'],
      ['🏆', 'trophy'],
      ['🚀', 'rocket'],
      ['💯', 'hundred'],
    ),
  },
  {
    id: 'animals',
    emojis: entries(
      ['🐶', 'dog'],
      ['🐱', 'cat'],
      ['🐭', 'mouse'],
      ['🐰', 'rabbit'],
      ['🦊', 'fox'],
      ['🐻', 'bear'],
      ['🐼', 'panda'],
      ['🐨', 'koala'],
      ['🐯', 'tiger'],
      ['🦁', 'lion'],
      ['🐷', 'pig'],
      ['🐸', 'frog'],
    ),
  },
  {
    id: 'food',
    emojis: entries(
      ['🍕', 'pizza'],
      ['🍔', 'burger'],
      ['🍟', 'fries'],
      ['🍿', 'popcorn'],
      ['🍩', 'donut'],
      ['🍪', 'cookie'],
      ['🍰', 'cake'],
      ['🍎', 'apple'],
      ['🍌', 'banana'],
      ['☕', 'coffee'],
      ['🍺', 'beer'],
      ['🥂', 'cheers'],
    ),
  },
  {
    id: 'symbols',
    emojis: entries(
      ['✅', 'check'],
      ['❌', 'cross'],
      ['⚠️', 'warning'],
      ['❓', 'question'],
      ['❗', 'exclamation'],
      ['💡', 'idea'],
      ['📌', 'pin'],
      ['👀', 'eyes'],
      ['💬', 'speech'],
      ['🔔', 'bell'],
      ['⏰', 'alarm clock'],
      ['💤', 'zzz'],
      ['🙈', 'see no evil'],
      ['💩', 'poop'],
    ),
  },
]

export const ALL_EMOJIS: readonly EmojiEntry[] = EMOJI_CATEGORIES.flatMap((c) => c.emojis)

const BY_EMOJI = new Map(ALL_EMOJIS.map((e) => [e.emoji, e]))

export function findEmoji(emoji: string): EmojiEntry | undefined {
  return BY_EMOJI.get(emoji)
}

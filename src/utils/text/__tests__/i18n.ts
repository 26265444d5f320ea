// The English texts of the keys the message pipeline uses, in a small vue-i18n
// of its own, so the tests exercise real placeholder and plural handling.
import { createI18n } from 'vue-i18n'
import type { Translate } from '../translate'

export const EN_TEXTS = {
  chat: {
    messagePlaceholder: 'Message...',
    voiceUploading: 'Voice message',
    albumPhotos: '1 photo | {count} photos',
    albumVideos: '1 video | {count} videos',
    albumFiles: '1 file | {count} files',
    attachPhoto: 'Photo',
    attachVideo: 'Video',
    attachFileMenu: 'File',
    systemMemberAdded: '{name} was added to the channel',
    systemMemberRemoved: '{name} was removed from the channel',
    systemMemberLeft: '{name} left the channel',
    systemSomeone: 'Someone',
    copyCode: 'Copy code',
    copied: 'Copied to clipboard',
  },
  notifications: {
    newMessage: 'New message',
    messageLine: '{sender}: {preview}',
    threadReplyLine: '{sender} replied: {preview}',
    mentionLine: '{sender} mentioned you: {preview}',
    newReaction: 'New reaction',
    reactionLine: '{actor} reacted {emoji} to your message: {preview}',
    reactionLineNoPreview: '{actor} reacted {emoji} to your message',
    someone: 'Someone',
  },
  calls: {
    log: {
      generic: 'Call',
      completed: 'Call · {duration}',
      missed: 'Missed call',
      noAnswer: 'No answer',
      cancelled: 'Cancelled call',
      declinedByThem: 'Call declined',
      declinedByMe: 'You declined a call',
      busy: 'Line busy',
      failed: 'Call failed',
      groupLive: 'Call in progress · {count} person | Call in progress · {count} people',
      groupEnded: 'Call · {duration} · {count} person | Call · {duration} · {count} people',
    },
    videoLog: {
      generic: 'Video call',
      completed: 'Video call · {duration}',
      missed: 'Missed video call',
      noAnswer: 'No answer',
      cancelled: 'Cancelled video call',
      declinedByThem: 'Video call declined',
      declinedByMe: 'You declined a video call',
      busy: 'Line busy',
      failed: 'Video call failed',
    },
  },
}

export function testI18n() {
  return createI18n({ legacy: false, locale: 'en', fallbackLocale: 'en', messages: { en: EN_TEXTS } })
}

export const t: Translate = testI18n().global.t

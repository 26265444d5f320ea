import { describe, expect, it } from 'vitest'
import { menuEntries, placeContextMenu, type MenuContext } from '../contextMenu'
import { makeMessage } from './mountMessage'

const file = {
  id: 'a1',
  position: 0,
  url: 'https://x.test/a.pdf',
  name: 'a.pdf',
  size: 10,
  mime_type: 'application/pdf',
}

describe('the message menu offers', () => {
  const me: MenuContext = { isMe: true, isOwner: false }
  const other: MenuContext = { isMe: false, isOwner: false }
  const owner: MenuContext = { isMe: false, isOwner: true }

  it.each([
    ['a sent message of someone else', makeMessage(), other, ['reactions', 'reply', 'thread', 'copy', 'pin', 'board']],
    [
      'a pending message: thread and copy, nothing that needs the service',
      makeMessage({ id: 'local-1', status: 'pending', attachments: [file] }),
      me,
      ['thread', 'copy'],
    ],
    [
      'a failed message, which the service never saw as pending',
      makeMessage({ status: 'failed' }),
      me,
      ['reactions', 'reply', 'thread', 'copy', 'pin', 'board'],
    ],
    [
      'an own message that was read, with reactions and a file',
      makeMessage({ read_by: ['u2'], reactions: [{ emoji: '👍', count: 1, reacted: false }], attachments: [file] }),
      me,
      ['reactions', 'viewReactions', 'reply', 'thread', 'copy', 'download', 'pin', 'board', 'readBy'],
    ],
    [
      "someone else's read message: no readers",
      makeMessage({ read_by: ['u2'] }),
      other,
      ['reactions', 'reply', 'thread', 'copy', 'pin', 'board'],
    ],
    [
      "the owner, also on someone else's message older than five minutes",
      makeMessage({ created_at: '2020-01-01T00:00:00Z' }),
      owner,
      ['reactions', 'reply', 'thread', 'copy', 'pin', 'board', 'delete'],
    ],
    [
      'a message without text: nothing to copy',
      makeMessage({ content: '' }),
      other,
      ['reactions', 'reply', 'thread', 'pin', 'board'],
    ],
    [
      'a reply inside its own thread: reply but no pin',
      makeMessage({ thread_root_id: 'r1' }),
      { ...other, threadRootId: 'r1', hideThreadAction: true },
      ['reactions', 'reply', 'copy', 'board'],
    ],
    [
      'a thread reply seen elsewhere: neither reply nor pin',
      makeMessage({ thread_root_id: 'r1' }),
      other,
      ['reactions', 'thread', 'copy', 'board'],
    ],
    [
      'a reader who may not reply',
      makeMessage(),
      { ...other, hideReplyAction: true },
      ['reactions', 'thread', 'copy', 'pin', 'board'],
    ],
  ])('for %s', (_name, message, context, expected) => {
    expect(menuEntries(message, context)).toEqual(expected)
  })
})

describe('the message menu is placed', () => {
  const viewport = { width: 400, height: 800 }
  const insets = { top: 0, bottom: 0, left: 0, right: 0 }
  const menu = { width: 200, height: 300 }
  const place = (rect: { top: number; bottom: number; left: number; right: number }, extra = {}) =>
    placeContextMenu({ menu, viewport, insets, rect, isMe: false, ...extra })

  it.each([
    [
      'below a message near the top',
      { top: 40, bottom: 90, left: 100, right: 300 },
      { above: false, top: 98, left: 100 },
    ],
    [
      'above a message near the bottom',
      { top: 700, bottom: 760, left: 100, right: 300 },
      { above: true, top: 392, left: 100 },
    ],
    ['16 px inside the left edge', { top: 400, bottom: 450, left: 0, right: 40 }, { above: true, top: 92, left: 16 }],
    [
      '16 px inside the right edge',
      { top: 400, bottom: 450, left: 360, right: 400 },
      { above: true, top: 92, left: 184 },
    ],
    // Taller than the room on either side: the side with more room, clamped inside the edge.
    [
      'inside the top edge when neither side has room',
      { top: 250, bottom: 560, left: 100, right: 300 },
      { above: true, top: 16 },
    ],
  ])('%s', (_name, rect, expected) => {
    expect(place(rect)).toMatchObject(expected)
  })

  it('keeps clear of the safe areas and anchors own messages by the right edge', () => {
    const p = placeContextMenu({
      menu,
      viewport,
      insets: { top: 30, bottom: 40, left: 10, right: 12 },
      point: { x: 399, y: 60 },
      isMe: true,
    })
    expect(p).toMatchObject({ above: false, top: 68, left: 400 - 200 - 16 - 12, right: 16 + 12, origin: 'top center' })
  })

  it('has nothing to go by without a point or an element', () => {
    expect(placeContextMenu({ menu, viewport, insets, isMe: false })).toBeNull()
  })
})

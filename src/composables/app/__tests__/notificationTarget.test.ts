import { describe, expect, it } from 'vitest'
import { channelSwitchedFirst } from '../useRouteWiring'

describe('a notification click', () => {
  it.each([
    ['a channel alone is switched to at once', { channelId: 'c1', messageId: '' }, 'c1'],
    // Switching first made the conversation write its address without the message.
    ['a message is left to the conversation, which switches as it takes it', { channelId: 'c1', messageId: 'm9' }, ''],
    ['a thread reply opens its thread only', { channelId: 'c1', messageId: 'm9', threadRootId: 'm1' }, ''],
  ])('%s', (_, target, switched) => {
    expect(channelSwitchedFirst(target)).toBe(switched)
  })
})

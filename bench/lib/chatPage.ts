// The chat store on a fresh web-mode page (no cache writes in the figures): its own
// module graph and Pinia, user "u1" signed in to team "t1", channel "c1" open.
import { vi } from 'vitest'
import { enterTeam, sessionUser } from '../../src/stores/__tests__/signedIn'
import { serviceMessage } from '../../src/stores/chat/__tests__/harness'
import type { Message } from '../../src/types/message'

export async function freshChatStore() {
  vi.resetModules()
  const { createPinia, setActivePinia } = await import('pinia')
  setActivePinia(createPinia())
  const [{ useWorkspacesStore }, { useChannelsStore }, { useSessionStore }, { useChatStore }] = await Promise.all([
    import('../../src/stores/workspaces'),
    import('../../src/stores/channels'),
    import('../../src/stores/session'),
    import('../../src/stores/chat'),
  ])
  enterTeam({ session: useSessionStore(), workspaces: useWorkspacesStore() }, sessionUser({ phone: '' }), { id: 't1' })
  const channels = useChannelsStore()
  channels.activeChannelId = 'c1'
  return { chat: useChatStore(), channels }
}

/** A listed message of channel "c1" as the service sends it, from user "u2", with some text. */
export function benchMessage(seq: number, extra: Partial<Message> = {}): Message {
  return serviceMessage(seq, {
    sender_name: 'Sender Name',
    content: `message number ${seq} with a little text in it`,
    created_at: '2026-01-02T03:04:05.000Z',
    ...extra,
  })
}

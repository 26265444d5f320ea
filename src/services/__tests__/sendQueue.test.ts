import { beforeEach, describe, expect, it } from 'vitest'
import {
  deleteSendQueue,
  enqueueSend,
  listQueuedSends,
  migrateLegacySendQueue,
  readSendQueue,
  removeQueuedSend,
} from '@/services/sendQueue'
import { getStoredValue, setStoredValue } from '@/services/storage'
import { webPage } from '@/services/__tests__/helpers'

const frame = (n: number) => ({ type: 'send_message', payload: { temp_id: `local-${n}` } })
const payloads = async (team: string) => (await listQueuedSends(team)).map((e) => e.payload)

beforeEach(() => webPage())

describe('per-team send queue', () => {
  it('keeps every one of several frames put aside in the same moment, in order', async () => {
    await Promise.all([1, 2, 3].map((n) => enqueueSend('t1', frame(n))))
    expect(await payloads('t1')).toEqual([frame(1), frame(2), frame(3)])
  })

  it('removes one entry by id and treats unreadable text as empty', async () => {
    const a = await enqueueSend('t1', frame(1))
    await enqueueSend('t1', frame(2))
    await removeQueuedSend('t1', a.id)
    expect(await payloads('t1')).toEqual([frame(2)])
    await setStoredValue('orvendal_queue_v3:t2', 'not json')
    expect(await readSendQueue('t2')).toEqual([])
  })

  it("deleting team A's queue leaves team B's", async () => {
    await enqueueSend('A', frame(1))
    await enqueueSend('B', frame(2))
    await deleteSendQueue('A')
    expect(await getStoredValue('orvendal_queue_v3:A')).toBeNull()
    expect(await payloads('B')).toEqual([frame(2)])
  })
})

describe('legacy queue', () => {
  it('goes in front of the team queue and its key is removed', async () => {
    const legacy = [
      { id: 'l1', payload: frame(1), createdAt: 1 },
      { id: 'l2', payload: frame(2), createdAt: 2 },
    ]
    await setStoredValue('orvendal_queue_v3', JSON.stringify(legacy))
    await enqueueSend('t1', frame(3))
    await migrateLegacySendQueue('t1')
    expect(await payloads('t1')).toEqual([frame(1), frame(2), frame(3)])
    expect(await getStoredValue('orvendal_queue_v3')).toBeNull()
  })

  it('holding invalid JSON is removed and nothing else changes', async () => {
    await setStoredValue('orvendal_queue_v3', '{oops')
    await enqueueSend('t1', frame(3))
    await migrateLegacySendQueue('t1')
    expect(await getStoredValue('orvendal_queue_v3')).toBeNull()
    expect(await payloads('t1')).toEqual([frame(3)])
  })
})

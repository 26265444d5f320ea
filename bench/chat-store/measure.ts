// Figures of the chat store, each against a reference measured in the same run:
// bursts of `receiveMessage` into long lists (reference: a plain sorted-array
// insert of the same messages), page merges into a 10,000-message list
// (reference: the same merge on plain arrays), and the missed-message sync over
// 50 channels at a fixed request latency (reference: the requests' latency floor).
// The page is in the web mode, so no cache write is part of the figures.
import { it, vi } from 'vitest'
import { FakeChatService } from '../../src/stores/chat/__tests__/harness'
import type { Message } from '../../src/types/message'
import { benchMessage, freshChatStore } from '../lib/chatPage'
import { best, FigureTable, quietConsole } from '../lib/figures'

const BURST = 1000
const REPEAT = 3
const LATENCY_MS = 50

const message = (seq: number, channelId = 'c1', extra: Partial<Message> = {}): Message =>
  benchMessage(seq, { channel_id: channelId, ...extra })

async function freshStore() {
  return (await freshChatStore()).chat
}

/** The reference: binary search for the first greater seq, then a splice, on a plain array. */
function plainInsert(list: Message[], m: Message): void {
  let lo = 0
  let hi = list.length
  const key = m.seq ?? Number.MAX_SAFE_INTEGER
  while (lo < hi) {
    const mid = (lo + hi) >>> 1
    if ((list[mid].seq ?? Number.MAX_SAFE_INTEGER) <= key) lo = mid + 1
    else hi = mid
  }
  list.splice(hi, 0, m)
}

function plainMerge(list: Message[], m: Message): void {
  let lo = 0
  let hi = list.length
  while (lo < hi) {
    const mid = (lo + hi) >>> 1
    if (list[mid].seq! < m.seq!) lo = mid + 1
    else hi = mid
  }
  if (list[lo]?.id === m.id) Object.assign(list[lo], m)
  else list.splice(lo, 0, m)
}

const table = new FigureTable({ widths: [46, 10, 16] })
const row = (name: string, ours: number, reference: number) => table.row(name, ours, reference, 'ms')

it('chat store figures', async () => {
  quietConsole()

  // receiveMessage bursts: 1,000 new messages (with `pending` of them the echoes
  // of local sends) into a channel of `size` listed messages.
  for (const size of [10_000, 50_000]) {
    for (const pending of [0, 100]) {
      const ours: number[] = []
      const reference: number[] = []
      for (let r = 0; r < REPEAT; r++) {
        const chat = await freshStore()
        chat.prependHistory(
          Array.from({ length: size }, (_, i) => message(i + 1)),
          false,
          'c1',
        )
        for (let p = 0; p < pending; p++) await chat.sendText(`pending ${p}`)
        const tempIds = chat.messages.slice(size).map((m) => m.id)
        const burst = Array.from({ length: BURST }, (_, i) => {
          const echoOf = pending > 0 && i % (BURST / pending) === 0 ? tempIds[i / (BURST / pending)] : undefined
          return message(size + i + 1, 'c1', echoOf ? { sender_id: 'u1', temp_id: echoOf } : {})
        })
        const plain = Array.from({ length: size + pending }, (_, i) => (i < size ? message(i + 1) : message(0)))
        for (let p = 0; p < pending; p++) plain[size + p] = { ...plain[size + p], seq: undefined }
        const plainBurst = burst.map((m) => ({ ...m }))

        let start = performance.now()
        for (const m of burst) chat.receiveMessage(m, 'c1')
        ours.push(performance.now() - start)
        start = performance.now()
        for (const m of plainBurst) plainInsert(plain, m)
        reference.push(performance.now() - start)
        if (chat.messages.length !== size + BURST) throw new Error(`lost messages: ${chat.messages.length}`)
      }
      row(`receiveMessage ${BURST} into ${size}, ${pending} pending`, best(ours), best(reference))
    }
  }

  // mergeMessages: 200 pages of 50 into 10,000 messages, half re-reading listed
  // ranges (fields copied onto the listed copies), half bringing new ones.
  {
    const ours: number[] = []
    const reference: number[] = []
    const pages = Array.from({ length: 200 }, (_, p) => {
      const from = p % 2 === 0 ? ((p * 37) % 9_950) + 1 : 10_001 + (p >> 1) * 50
      return Array.from({ length: 50 }, (_, i) => message(from + i, 'c1', { reactions: [] }))
    })
    for (let r = 0; r < REPEAT; r++) {
      const chat = await freshStore()
      chat.prependHistory(
        Array.from({ length: 10_000 }, (_, i) => message(i + 1)),
        false,
        'c1',
      )
      const plain = Array.from({ length: 10_000 }, (_, i) => message(i + 1))
      let start = performance.now()
      for (const page of pages) chat.mergeMessages(structuredClone(page), 'c1')
      ours.push(performance.now() - start)
      const copies = pages.map((page) => structuredClone(page))
      start = performance.now()
      for (const page of copies) for (const m of page) plainMerge(plain, m)
      reference.push(performance.now() - start)
    }
    row('mergeMessages 200 pages of 50 into 10,000', best(ours), best(reference))
  }

  // syncMissedMessages: 50 channels, each 150 messages behind, every request 50 ms.
  {
    const chat = await freshStore()
    const service = new FakeChatService()
    vi.stubGlobal('fetch', async (input: RequestInfo | URL) => {
      await new Promise((done) => setTimeout(done, LATENCY_MS))
      return service.answer(String(input))
    })
    for (let c = 0; c < 50; c++) {
      const channelId = `c${c}`
      chat.mergeMessages(service.addRange(1, 1000, channelId).slice(-50), channelId)
      service.addRange(1001, 1150, channelId)
    }
    const start = performance.now()
    await chat.syncMissedMessages()
    const wall = performance.now() - start
    const requests = service.requests.length
    const caughtUp = Array.from({ length: 50 }, (_, c) => chat.channelState(`c${c}`)!.lastSeq).every((s) => s === 1150)
    if (!caughtUp) throw new Error('the sync did not catch up')
    row(`syncMissedMessages 50 channels x 150 (${requests} requests)`, wall, requests * LATENCY_MS)
    vi.unstubAllGlobals()
  }

  console.log(String(table))
})

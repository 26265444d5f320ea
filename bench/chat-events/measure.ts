// Figures of the chat store's socket events, each against a reference measured in
// the same run:
// - 10,000 mixed frames through the socket client into every store that subscribes
//   (chat, channels, activity, board notifications); reference: the same frames
//   parsed and handed to four listeners that only read the type.
// - a rename (`member_update`) over 20,000 loaded messages; reference: the same
//   change by a plain loop over a plain array of the same messages.
// - what a sent 10-item album of 1 MiB pictures still holds: object URLs not
//   revoked, Blob bytes reachable from the store, and the page's ArrayBuffer
//   memory after a full collection; reference: the album's own bytes.
// The page is in the web mode, so no cache write is part of the figures.
import { it, vi } from 'vitest'
import { FakeXhr } from '../../src/data/uploads/__tests__/fakeXhr'
import { answerUploads, FakeChatService } from '../../src/stores/chat/__tests__/harness'
import { FakeWebSocket, jwtExpiringIn } from '../../src/services/__tests__/helpers'
import type { Message } from '../../src/types/message'
import { benchMessage, freshChatStore } from '../lib/chatPage'
import { best, FigureTable, quietConsole } from '../lib/figures'

const FRAMES = 10_000
const LOADED = 20_000
const REPEAT = 3
const MIB = 1024 * 1024

const message = (seq: number): Message => benchMessage(seq, { sender_id: seq % 7 === 0 ? 'u7' : 'u2', reactions: [] })

/** The chat store and the others that follow the socket, subscribed, over an open scripted socket. */
async function freshPage() {
  FakeWebSocket.install()
  const { chat, channels } = await freshChatStore()
  const socket = await import('../../src/services/socket')
  const { useActivityStore } = await import('../../src/stores/activity')
  const { useBoardNotificationsStore } = await import('../../src/stores/boardNotifications')
  for (const store of [chat, channels, useActivityStore(), useBoardNotificationsStore()]) store.subscribe()
  socket.connectSocket('t1', jwtExpiringIn(3600))
  const ws = await FakeWebSocket.opened()
  return { chat, ws, socket }
}

/** The mix a busy team's socket carries. */
function mixedFrames(loaded: number): unknown[] {
  const out: unknown[] = []
  for (let i = 0; i < FRAMES; i++) {
    const target = `m${(i % loaded) + 1}`
    switch (i % 10) {
      case 0:
      case 1:
      case 2:
        out.push({ type: 'new_message', payload: message(loaded + i + 1) })
        break
      case 3:
        out.push({ type: 'read_receipt', payload: { channel_id: 'c1', message_id: target, user_id: `u${i % 5}` } })
        break
      case 4:
        out.push({
          type: 'message_reactions',
          payload: {
            channel_id: 'c1',
            message_id: target,
            reactions: [{ emoji: '👍', count: 2, users: [] }],
            actor_id: 'u3',
            actor_emoji: '👍',
          },
        })
        break
      case 5:
      case 6:
        out.push({
          type: 'activity',
          payload: { channel_id: 'c1', user_id: 'u3', user_name: 'Dara', kind: 'typing', state: 'start', ttl_ms: 6000 },
        })
        break
      case 7:
        out.push({ type: 'presence', payload: { user_id: 'u3', online: i % 20 === 7 } })
        break
      case 8:
        out.push({ type: 'link_preview', payload: { channel_id: 'c1', url: 'http://x', preview: { status: 'ready' } } })
        break
      default:
        out.push({ type: 'message_pinned', payload: { channel_id: 'c1', pinned: [] } })
    }
  }
  return out
}

const table = new FigureTable({ widths: [50, 10, 14] })
const row = (name: string, ours: number, reference: number) => table.row(name, ours, reference, 'ms')

it('chat event figures', async () => {
  quietConsole()

  // 10,000 mixed frames into a channel of 1,000 loaded messages.
  {
    const ours: number[] = []
    const reference: number[] = []
    for (let r = 0; r < REPEAT; r++) {
      const { chat, ws } = await freshPage()
      chat.prependHistory(
        Array.from({ length: 1000 }, (_, i) => message(i + 1)),
        false,
        'c1',
      )
      const texts = mixedFrames(1000).map((f) => JSON.stringify(f))
      let start = performance.now()
      for (const text of texts) ws.receive(text)
      ours.push(performance.now() - start)
      if (chat.messages.length !== 1000 + 3000) throw new Error(`lost messages: ${chat.messages.length}`)

      let seen = 0
      const listeners = Array.from({ length: 4 }, () => (f: { type: string }) => {
        if (f.type === 'new_message') seen++
      })
      start = performance.now()
      for (const text of texts) {
        const frame = JSON.parse(text) as { type: string }
        for (const l of listeners) l(frame)
      }
      reference.push(performance.now() - start)
      if (seen !== 4 * 3000) throw new Error('reference lost frames')
    }
    row(`${FRAMES} mixed frames, 4 subscribed stores`, best(ours), best(reference))
  }

  // A rename over 20,000 loaded messages (every seventh sent by the renamed user).
  {
    const ours: number[] = []
    const reference: number[] = []
    for (let r = 0; r < REPEAT; r++) {
      const { chat } = await freshPage()
      chat.prependHistory(
        Array.from({ length: LOADED }, (_, i) => message(i + 1)),
        false,
        'c1',
      )
      const plain = Array.from({ length: LOADED }, (_, i) => message(i + 1))
      let start = performance.now()
      chat.handleFrame({ type: 'member_update', payload: { user_id: 'u7', action: 'renamed', display_name: `R${r}` } })
      ours.push(performance.now() - start)
      if (chat.messages[6].sender_name !== `R${r}`) throw new Error('not renamed')
      start = performance.now()
      for (const m of plain) if (m.sender_id === 'u7') m.sender_name = `R${r}`
      reference.push(performance.now() - start)
    }
    row(`rename over ${LOADED} loaded messages`, best(ours), best(reference))
  }

  // A 10-item album of 1 MiB pictures, sent; what is still held afterwards.
  {
    const { chat } = await freshPage()
    const service = new FakeChatService()
    let n = 0
    service.on('POST', /\/upload\/file$/, (_m, body) => {
      const file = (body as FormData).get('file') as Blob
      return {
        url: `http://localhost:8080/media/f${++n}/p.jpg`,
        name: 'p.jpg',
        size: file.size,
        mime_type: 'image/jpeg',
      }
    })
    answerUploads(service)
    vi.stubGlobal('XMLHttpRequest', FakeXhr)
    const live = new Set<string>()
    const create = URL.createObjectURL.bind(URL)
    const revoke = URL.revokeObjectURL.bind(URL)
    URL.createObjectURL = (b: Blob | MediaSource) => {
      const url = create(b)
      live.add(url)
      return url
    }
    URL.revokeObjectURL = (url: string) => {
      live.delete(url)
      revoke(url)
    }
    const gc = (globalThis as { gc?: () => void }).gc
    const buffers = () => {
      gc?.()
      return process.memoryUsage().arrayBuffers
    }
    const before = buffers()
    // The pictures exist only inside this call, as in the composer once it handed them over.
    await (async () => {
      const items = Array.from({ length: 10 }, (_, i) => ({
        blob: new Blob([new Uint8Array(MIB).fill(i + 1)], { type: 'image/jpeg' }),
        name: `p${i}.jpg`,
        type: 'image/jpeg',
      }))
      await chat.sendAlbum(items, { caption: 'ten' })
    })()
    // The fake service and its requests keep every body they saw; a real service does not.
    FakeXhr.sent = []
    service.requests.length = 0
    const after = buffers()
    const reachable = (() => {
      let bytes = 0
      const seen = new Set<unknown>()
      const walk = (v: unknown) => {
        if (v === null || typeof v !== 'object' || seen.has(v)) return
        seen.add(v)
        if (v instanceof Blob) bytes += v.size
        else for (const x of Object.values(v as Record<string, unknown>)) walk(x)
      }
      walk(chat.$state)
      walk(chat.failedAlbums)
      walk(chat.failedFiles)
      return bytes
    })()
    URL.createObjectURL = create
    URL.revokeObjectURL = revoke
    table.lines.push(
      `10-item album (10 MiB) after sending: ${live.size} object URLs still live, ${reachable} Blob bytes reachable from the store,`,
      `  ArrayBuffer memory ${((after - before) / MIB).toFixed(2)} MiB above the start${gc ? '' : ' (no gc: run with --expose-gc)'} (the album itself: 10.00 MiB)`,
    )
    vi.unstubAllGlobals()
  }

  console.log(String(table))
})

// @vitest-environment node
// The chat store's message actions against the real stand-in service, as the team
// owner in one page: a large file sent in chunks while the service fails one chunk,
// an album, link previews, reactions and pins by another member arriving as frames,
// deletion by the owner and a refused one by a member, and translation.
import { request } from 'node:http'
import { randomBytes } from 'node:crypto'
import { afterAll, afterEach, beforeAll, beforeEach, expect, it } from 'vitest'
import { FakeXhr } from '../../src/data/uploads/__tests__/fakeXhr'
import { openTeamPage, preparePage, releasePage, signInOverRest, tryAct } from './pageClient'
import { startStandInService, until, type StandInService } from './standInService'

const OWNER = { id: 'u_owner', phone: '+85512345678', name: 'Dara Sok' }
const MEMBER = 'u_lina'
const TEAM = 't_demo'
const MIB = 1024 * 1024

/** The uploads' XMLHttpRequest, answered over Node's fetch by the service. */
function uploadsOverFetch(): void {
  FakeXhr.reset()
  FakeXhr.answer = (xhr) =>
    fetch(xhr.url, { method: xhr.method, headers: xhr.headers, body: xhr.body as BodyInit }).then(
      async (res) => ({ status: res.status, text: await res.text() }),
      () => 'network-error' as const,
    )
}

let service: StandInService

const control = <T = Record<string, unknown>>(method: string, path: string, body?: unknown) =>
  service.call<T>(method, path, body)

const act = (as: string, action: string, fields: Record<string, unknown>) => tryAct(service, as, action, fields)

/** The bytes at a URL, through Node's own client. */
function download(url: string): Promise<Buffer> {
  return new Promise((done, fail) => {
    request(url, (res) => {
      const parts: Buffer[] = []
      res.on('data', (c: Buffer) => parts.push(c))
      res.on('end', () => done(Buffer.concat(parts)))
      res.on('error', fail)
    })
      .on('error', fail)
      .end()
  })
}

/** A file uploaded to the team as the holder of `token`: messages take only the team's own uploads. */
async function storedFile(token: string, name: string, type: string): Promise<string> {
  const form = new FormData()
  form.append('file', new Blob([randomBytes(64)], { type }), name)
  const res = await fetch(`${service.origin}/teams/${TEAM}/upload/file`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${token}` },
    body: form,
  })
  expect(res.status).toBe(200)
  return ((await res.json()) as { url: string }).url
}

/** The owner's page, signed in to the team, the chat store subscribed as the root component does. */
async function openPage(channelId: string) {
  const { token, refresh_token } = await signInOverRest(service, OWNER.phone)
  const page = await openTeamPage({ team: TEAM, role: 'owner', user: OWNER, token, refreshToken: refresh_token })
  const [channelsMod, chatMod, prefs] = await Promise.all([
    import('../../src/stores/channels'),
    import('../../src/stores/chat'),
    import('../../src/services/displayPreferences'),
  ])
  channelsMod.useChannelsStore(page.pinia).activeChannelId = channelId
  const chat = chatMod.useChatStore(page.pinia)
  chat.subscribe()
  page.socket.onConnectionStatus((status) => chat.setConnection(status))
  await page.connect()
  await chat.loadConfig()
  await chat.loadHistory(channelId)
  const list = () => chat.channelState(channelId)?.messages ?? []
  return {
    chat,
    prefs,
    list,
    token,
    /** The listed message the service stored for a temporary id, once its echo came. */
    settled: (tempId: string) =>
      until(`the echo of ${tempId}`, () => list().find((m) => m.temp_id === tempId && m.status === 'sent'), 15_000),
  }
}

beforeAll(async () => {
  service = await startStandInService()
})

afterAll(() => service?.stop())

beforeEach(async () => {
  await preparePage(service, { globals: { XMLHttpRequest: FakeXhr } })
  uploadsOverFetch()
})

afterEach(releasePage)

it('a 7 MiB file goes in chunks past a failing chunk and an album of three as one message each', async () => {
  const page = await openPage('c_general')
  await control('POST', '/_control/faults', { fail_chunk: 2 })
  const bytes = randomBytes(7 * MIB)
  page.chat.addPendingFile('local-big', new Blob([bytes]), 'big.bin', 'application/octet-stream')
  await page.chat.sendFile(new Blob([bytes]), 'big.bin', { tempId: 'local-big', type: 'application/octet-stream' })
  const file = await page.settled('local-big')
  expect(file.file_size).toBe(7 * MIB)
  expect((await download(file.file_url!)).equals(bytes)).toBe(true)

  const pictures = [1, 2, 3].map((n) => ({
    blob: new Blob([randomBytes(1000 * n)], { type: 'image/png' }),
    name: `p${n}.png`,
    type: 'image/png',
    width: 10 * n,
    height: 10,
  }))
  page.chat.addPendingAlbum('local-album', pictures, { caption: 'three' })
  await page.chat.sendAlbum(pictures, { tempId: 'local-album', caption: 'three' })
  const album = await page.settled('local-album')
  expect(album.attachments?.map((a) => [a.name, a.size, a.width])).toEqual([
    ['p1.png', 1000, 10],
    ['p2.png', 2000, 20],
    ['p3.png', 3000, 30],
  ])

  const history = await service.call<{ messages: { id: string; file_name?: string }[] }>(
    'GET',
    `/teams/${TEAM}/channels/c_general/messages?limit=5`,
    undefined,
    page.token,
  )
  expect(history.messages.filter((m) => m.file_name === 'big.bin')).toHaveLength(1)
  expect(page.list().filter((m) => m.file_name === 'big.bin')).toHaveLength(1)
}, 60_000)

it('reactions, pins, link previews and deletions reach the page as frames; a member may not delete', async () => {
  const page = await openPage('c_general')
  await page.chat.sendText(`see ${service.origin}/pages/welcome`)
  const pending = page.list().at(-1)!.id
  const mine = await page.settled(pending)
  await until('the link preview', () => (mine.link_preview?.status === 'ready' ? true : undefined))
  expect(mine.link_preview?.title).toBe('Welcome to the demo team')

  expect((await act(MEMBER, 'react', { channel_id: 'c_general', message_id: mine.id, emoji: '🎉' })).ok).toBe(true)
  await until('the reaction', () => (mine.reactions?.[0]?.count === 1 ? true : undefined))
  expect(mine.reactions?.[0]).toMatchObject({ emoji: '🎉', reacted: false })
  await page.chat.setReaction(mine.id, '🎉')
  await until('both reactions', () => (mine.reactions?.[0]?.count === 2 ? true : undefined))
  expect(page.chat.myReaction(mine.id)).toBe('🎉')

  expect((await act(MEMBER, 'pin', { channel_id: 'c_general', message_id: mine.id })).ok).toBe(true)
  const pinned = () => page.chat.pinnedIn('c_general').map((m) => m.id)
  await until('the pin', () => (pinned()[0] === mine.id ? true : undefined))
  expect(mine.pinned_by).toBe(MEMBER)

  const refused = await act(MEMBER, 'delete_message', { channel_id: 'c_general', message_id: mine.id })
  expect([refused.ok, refused.status]).toEqual([false, 403])
  await page.chat.deleteMessage(mine.id)
  expect(page.list().some((m) => m.id === mine.id)).toBe(false)
  expect(pinned()).not.toContain(mine.id)

  // Someone else's message deleted by the owner elsewhere arrives as a frame.
  const theirs = await act(MEMBER, 'send_message', { channel_id: 'c_general', content: 'short-lived' })
  const id = (theirs.result as { id: string }).id
  await until('their message', () => (page.list().some((m) => m.id === id) ? true : undefined))
  expect((await act(OWNER.id, 'delete_message', { channel_id: 'c_general', message_id: id })).ok).toBe(true)
  await until('the deletion', () => (page.list().some((m) => m.id === id) ? undefined : true))
}, 60_000)

it('translates a seed phrase and finishes a voice note through the transcript frames', async () => {
  const page = await openPage('c_general')
  await control('POST', '/_control/faults', { translation: true })
  await page.prefs.setPreferredLanguage('km')
  const text = await act(MEMBER, 'send_message', { channel_id: 'c_general', content: 'Good morning everyone' })
  const voice = await act(MEMBER, 'send_message', {
    channel_id: 'c_general',
    content: '',
    voice_url: await storedFile(page.token, 'v.ogg', 'audio/ogg'),
    voice_duration: 2,
  })
  const [textId, voiceId] = [text, voice].map((r) => (r.result as { id: string }).id)
  await until('both messages', () => (page.list().some((m) => m.id === voiceId) ? true : undefined))

  await page.chat.requestTranslation('c_general', textId)
  expect(page.chat.translationState.get(textId)?.translations.km).toEqual({
    status: 'ready',
    text: 'អរុណសួស្តីអ្នកទាំងអស់គ្នា',
    sourceLang: 'en',
  })
  await page.chat.requestTranslation('c_general', voiceId)
  expect(page.chat.translationState.get(voiceId)?.stage).toBe('transcribing')
  await until('the voice translation', () =>
    page.chat.translationState.get(voiceId)?.translations.km?.status === 'ready' ? true : undefined,
  )
  expect(page.chat.translationState.get(voiceId)?.transcript?.status).toBe('ready')

  await control('POST', '/_control/faults', { translate_fail: 503 })
  await page.prefs.setPreferredLanguage('zh')
  await page.chat.requestTranslation('c_general', textId)
  expect(page.chat.translationState.get(textId)?.translations.zh).toEqual({ status: 'failed' })
}, 30_000)

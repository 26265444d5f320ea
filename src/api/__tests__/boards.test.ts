import { afterEach, beforeEach, expect, it, vi } from 'vitest'
import { json, stubFetch, webPage } from '@/services/__tests__/helpers'
import * as boards from '@/api/boards'

const ORIGIN = 'http://localhost:8080'
let fetched: ReturnType<typeof stubFetch>

beforeEach(() => {
  webPage()
  fetched = stubFetch(() => json({}))
})
afterEach(() => vi.unstubAllGlobals())

it.each<[string, () => Promise<unknown>, [string, string, unknown]]>([
  [
    'ids are encoded path segments',
    () => boards.deleteCardComment('t/1', 'b?2', '../k', 'c#4'),
    ['DELETE', '/teams/t%2F1/boards/b%3F2/cards/..%2Fk/comments/c%234', undefined],
  ],
  [
    'the card search query is encoded',
    () => boards.getBoardCards('t', 'a&b c'),
    ['GET', '/teams/t/boards/cards?q=a%26b+c', undefined],
  ],
  [
    'a new card leaves out absent values',
    () => boards.postColumnCard('t', 'b', 'c', { title: 'T', description: undefined, message_id: null }),
    ['POST', '/teams/t/boards/b/columns/c/cards', { title: 'T' }],
  ],
  [
    'a column without a position',
    () => boards.postBoardColumn('t', 'b', 'N'),
    ['POST', '/teams/t/boards/b/columns', { name: 'N' }],
  ],
  [
    'a card order names its column',
    () => boards.putCardOrder('t', 'b', 'c', []),
    ['PUT', '/teams/t/boards/b/cards/order', { column_id: 'c', card_ids: [] }],
  ],
  ['a star has no body', () => boards.putBoardStar('t', 'b'), ['PUT', '/teams/t/boards/b/star', undefined]],
])('%s', async (_name, call, expected) => {
  await call()
  const { url, init } = fetched.calls.at(-1)!
  const body = typeof init.body === 'string' ? JSON.parse(init.body) : init.body
  expect([init.method, url.slice(ORIGIN.length), body]).toEqual(expected)
})

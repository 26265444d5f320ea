import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { takeSessionEndReason } from '@/services/session'
import { sendSocketMessage } from '@/services/socket'
import { STORAGE_KEYS, getStoredValue, listWorkspaceKeys, makeSendQueueKey, setStoredValue } from '@/services/storage'
import type { Team } from '@/types/team'
import { makeCurrentTeamKey, makeWorkspacesKey, useWorkspacesStore } from '../workspaces'
import { ME, failure, openSocket, setUpStores, tearDownStores, type FakeService } from './fixtures'

let service: FakeService
const team = (id: string, extra: Partial<Team> = {}): Team => ({
  id,
  name: `Team ${id}`,
  role: 'member',
  unread: 0,
  ...extra,
})

beforeEach(() => {
  service = setUpStores({ team: '' })
})
afterEach(tearDownStores)

describe('restore', () => {
  it('takes the stored list and team, skipping entries that are not teams', async () => {
    await setStoredValue(makeWorkspacesKey(ME), JSON.stringify([null, team('a'), 'x', team('b', { role: 'admin' })]))
    await setStoredValue(makeCurrentTeamKey(ME), 'b')
    const store = useWorkspacesStore()
    await store.restore()
    expect(store.list.map((t) => t.id)).toEqual(['a', 'b'])
    expect([store.currentId, store.currentName, store.currentRole]).toEqual(['b', 'Team b', 'admin'])
  })

  it('falls back to the user default team, ignores an unreadable list and moves the legacy send queue', async () => {
    await setStoredValue(makeWorkspacesKey(ME), '{not json')
    await setStoredValue(
      'orvendal_queue_v3',
      JSON.stringify([{ id: 'q1', payload: { type: 'send_message' }, createdAt: 1 }]),
    )
    const store = useWorkspacesStore()
    await store.restore()
    expect([store.list, store.currentId, store.current, store.currentRole]).toEqual([[], 't1', null, 'member'])
    expect(JSON.parse((await getStoredValue(makeSendQueueKey('t1')))!)).toHaveLength(1)
  })
})

describe('load', () => {
  it('takes the list, makes the first team current when none is, and sums the other teams unread', async () => {
    service.on('GET', '/teams', () => ({ teams: [team('a', { unread: 2 }), team('b', { unread: 3 }), team('c')] }))
    const store = useWorkspacesStore()
    await store.load()
    expect([store.loaded, store.currentId, store.otherUnread, store.hasMultiple]).toEqual([true, 'a', 3, true])
    expect(JSON.parse((await getStoredValue(makeWorkspacesKey(ME)))!)).toHaveLength(3)
  })

  it('a lost current team is purged and the first remaining team becomes current', async () => {
    const store = useWorkspacesStore()
    store.list = [team('gone', { name: 'Gone' }), team('a')]
    store.currentId = 'gone'
    for (const key of listWorkspaceKeys('gone', ME)) await setStoredValue(key, 'x')
    await setStoredValue(listWorkspaceKeys('a', ME)[0], 'kept')
    const switched = vi.fn()
    store.onSwitch(switched)
    service.on('GET', '/teams', () => ({ teams: [team('a'), team('b')] }))
    await store.load()
    expect([store.currentId, store.takeRemovedFrom(), store.removedFrom]).toEqual(['a', 'Gone', null])
    expect(switched).toHaveBeenCalledOnce()
    for (const key of listWorkspaceKeys('gone', ME)) expect(await getStoredValue(key)).toBeNull()
    expect(await getStoredValue(listWorkspaceKeys('a', ME)[0])).toBe('kept')
  })

  it('an empty list ends the session with the reason "removed"', async () => {
    service.on('GET', '/teams', () => ({ teams: [] }))
    await expect(useWorkspacesStore().load()).rejects.toThrow()
    expect(await getStoredValue(STORAGE_KEYS.sessionEndReason)).toBe('removed')
  })

  it.each([
    ['no list at all', {}],
    ['a list in the wrong place', { teams: { a: 1 } }],
    ['a list of nothing usable', { teams: [null, 3] }],
    ['an error', failure(500)],
  ])('%s is a failed load, never "no teams": the session and the list stay', async (_name, reply) => {
    service.on('GET', '/teams', () => reply)
    const store = useWorkspacesStore()
    store.list = [team('a')]
    store.currentId = 'a'
    await expect(store.load()).rejects.toThrow()
    expect([store.list.map((t) => t.id), store.currentId, store.loaded]).toEqual([['a'], 'a', false])
    expect(await takeSessionEndReason()).toBeNull()
  })
})

describe('switching and leaving', () => {
  function twoTeams() {
    const store = useWorkspacesStore()
    store.list = [team('a'), team('b')]
    store.currentId = 'a'
    return store
  }

  it('does nothing for an empty, current or unknown team; a real switch drops the unsent frames', async () => {
    const store = twoTeams()
    const switched = vi.fn()
    store.onSwitch(switched)
    for (const id of ['', 'a', 'nope']) store.switchTo(id)
    expect(switched).not.toHaveBeenCalled()
    sendSocketMessage({ type: 'send_message', payload: { temp_id: 'x' } })
    store.switchTo('b')
    expect([store.currentId, await getStoredValue(makeCurrentTeamKey(ME))]).toEqual(['b', 'b'])
    expect(switched).toHaveBeenCalledOnce()
    // The frame written in team a does not follow the user into team b.
    const ws = await openSocket('b')
    expect(ws.frames()).toEqual([])
  })

  it('leaving the current team switches to the first remaining one; leaving the last ends the session', async () => {
    const store = twoTeams()
    await store.leave('a')
    expect([store.list.map((t) => t.id), store.currentId, store.removedFrom]).toEqual([['b'], 'b', 'Team a'])
    await expect(store.leave('b')).rejects.toThrow()
    expect(await getStoredValue(STORAGE_KEYS.sessionEndReason)).toBe('removed')
  })

  it('a new role for the current team replaces the list entry', async () => {
    const store = twoTeams()
    const before = store.list
    store.setCurrentRole('member')
    expect(store.list).toBe(before)
    store.setCurrentRole('admin')
    expect([store.currentRole, store.list[1]]).toEqual(['admin', before[1]])
  })
})

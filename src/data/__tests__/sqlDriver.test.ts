import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { installFakeBridge, type FakeBridge } from '../../../tests/fake-bridge'
import { installSqlPlugin, type FakeSqlPlugin } from '../../../tests/fake-bridge/sql'
import { createCapacitorDriver, type PluginLoader } from '@/data/sql/capacitor'
import type { SchemaUpgrade } from '@/data/sql/types'
import { executed } from '@/data/__tests__/harness'

const DB = 'sqlite:t.db'
const steps: SchemaUpgrade[] = [
  { toVersion: 3, statements: ['CREATE TABLE c (x)'] },
  { toVersion: 1, statements: ['CREATE TABLE a (x)'] },
  { toVersion: 2, statements: ['CREATE TABLE b (x)', 'INSERT INTO b VALUES (1)'] },
]

describe('desktop SQL driver', () => {
  let bridge: FakeBridge
  let sql: FakeSqlPlugin
  let uninstall: () => void

  beforeEach(() => {
    vi.resetModules()
    ;({ bridge, uninstall } = installFakeBridge())
    sql = installSqlPlugin(bridge)
  })
  afterEach(() => {
    sql.dispose()
    uninstall()
  })

  async function driver() {
    return (await import('@/data/sql/desktop')).createDesktopSqlDriver()
  }
  const version = () => sql.connection(DB).pragma('user_version', { simple: true })
  const tables = () =>
    (
      sql.connection(DB).prepare("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name").all() as {
        name: string
      }[]
    ).map((r) => r.name)

  it('loads the database with WAL and migrates a fresh one in ascending steps inside one transaction', async () => {
    const conn = await (await driver()).open({ database: 't', version: 3, upgrades: steps })
    expect(bridge.callsOf('plugin:sql|load')).toEqual([{ db: DB }])
    expect(bridge.callsOf('plugin:sql|select').slice(0, 2)).toMatchObject([
      { query: 'PRAGMA journal_mode = WAL' },
      { query: 'PRAGMA synchronous = NORMAL' },
    ])
    expect(executed(bridge)).toEqual([
      'BEGIN IMMEDIATE',
      'CREATE TABLE a (x)',
      'CREATE TABLE b (x)',
      'INSERT INTO b VALUES (1)',
      'CREATE TABLE c (x)',
      'PRAGMA user_version = 3',
      'COMMIT',
    ])
    expect(version()).toBe(3)
    expect((await conn.query('SELECT x FROM b WHERE x = ?', [1])).values).toEqual([{ x: 1 }])
  })

  it.each([
    ['equal to the target', 3, 3, []],
    ['above the target', 5, 3, []],
    [
      'below: only the later steps run',
      1,
      3,
      [
        'BEGIN IMMEDIATE',
        'CREATE TABLE b (x)',
        'INSERT INTO b VALUES (1)',
        'CREATE TABLE c (x)',
        'PRAGMA user_version = 3',
        'COMMIT',
      ],
    ],
  ])('a stored version %s', async (_name, stored, target, expected) => {
    sql.connection(DB).pragma(`user_version = ${stored}`)
    await (await driver()).open({ database: 't', version: target, upgrades: steps })
    expect(executed(bridge)).toEqual(expected)
    expect(version()).toBe(Math.max(stored, target))
  })

  it('rolls a failing migration back whole, keeps the version and warns once about capabilities', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const bad: SchemaUpgrade[] = [{ toVersion: 1, statements: ['CREATE TABLE a (x)', 'CREATE TABLE a (x)'] }]
    const d = await driver()
    await expect(d.open({ database: 't', version: 1, upgrades: bad })).rejects.toThrow(/already exists/)
    await expect(d.open({ database: 't', version: 1, upgrades: bad })).rejects.toThrow(/already exists/)
    expect(tables()).toEqual([])
    expect(version()).toBe(0)
    expect(executed(bridge)).toContain('ROLLBACK')
    expect(warn.mock.calls.filter((c) => String(c[0]).includes('sql:allow-execute'))).toHaveLength(1)
  })

  it('goes on with the defaults when a PRAGMA is refused', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    sql.before = (call) => {
      if (call.query?.startsWith('PRAGMA journal_mode')) throw new Error('not allowed')
    }
    await (await driver()).open({ database: 't', version: 1, upgrades: steps })
    expect(warn).toHaveBeenCalledWith('[sqlite] pragmas not applied; continuing on defaults', 'not allowed')
    expect(version()).toBe(1)
  })

  it('deleteDatabase leaves an empty database at version 0 that the next open migrates from scratch', async () => {
    const d = await driver()
    const conn = await d.open({ database: 't', version: 3, upgrades: steps })
    await conn.close()
    await d.deleteDatabase('t')
    expect(tables()).toEqual([])
    expect(version()).toBe(0)
    await d.open({ database: 't', version: 3, upgrades: steps })
    expect(tables()).toEqual(['a', 'b', 'c'])
    expect(bridge.callsOf('plugin:sql|close')).toEqual([{}])
  })
})

describe('mobile SQL driver', () => {
  function fakePlugin(options: { existing?: boolean; createError?: string } = {}) {
    const db = {
      open: vi.fn(async () => {}),
      query: vi.fn(async () => ({ values: [{ n: 1 }] })),
      run: vi.fn(async () => ({})),
      executeSet: vi.fn(async () => ({})),
      execute: vi.fn(async () => ({})),
      close: vi.fn(async () => {}),
      delete: vi.fn(async () => {}),
    }
    const plugin = { deleteDatabase: vi.fn(async () => {}) }
    const sqlite = {
      addUpgradeStatement: vi.fn(async () => {}),
      isConnection: vi.fn(async () => ({ result: options.existing ?? false })),
      createConnection: vi.fn(async () => {
        if (options.createError) throw new Error(options.createError)
        return db
      }),
      retrieveConnection: vi.fn(async () => db),
      closeConnection: vi.fn(async () => {
        throw new Error('no connection')
      }),
    }
    const load = vi.fn(async () => ({
      CapacitorSQLite: plugin,
      SQLiteConnection: function () {
        return sqlite
      },
    })) as unknown as PluginLoader
    return { db, plugin, sqlite, load }
  }

  it('registers the upgrades on every open, creates the connection once and joins execute into one text', async () => {
    const f = fakePlugin()
    const driver = createCapacitorDriver(f.load)
    const conn = await driver.open({ database: 'orvendal_cache', version: 3, upgrades: steps })
    await driver.open({ database: 'orvendal_cache', version: 3, upgrades: steps })
    expect(f.load).toHaveBeenCalledTimes(1)
    expect(f.sqlite.addUpgradeStatement).toHaveBeenCalledTimes(2)
    expect(f.sqlite.createConnection).toHaveBeenCalledWith('orvendal_cache', false, 'no-encryption', 3, false)
    await conn.execute(['CREATE TABLE a (x)', 'CREATE TABLE b (x)'])
    expect(f.db.execute).toHaveBeenCalledWith('CREATE TABLE a (x)\nCREATE TABLE b (x)', false)
    await conn.query('SELECT 1')
    expect(f.db.query).toHaveBeenCalledWith('SELECT 1', [])
  })

  it.each([
    ['an existing connection is retrieved', { existing: true }],
    [
      '"already exists" on create falls back to retrieving',
      { createError: 'Connection orvendal_cache Already Exists' },
    ],
  ])('%s', async (_name, options) => {
    const f = fakePlugin(options)
    await createCapacitorDriver(f.load).open({ database: 'orvendal_cache', version: 1, upgrades: steps })
    expect(f.sqlite.retrieveConnection).toHaveBeenCalledWith('orvendal_cache', false)
    expect(f.db.open).toHaveBeenCalled()
  })

  it('rethrows other create failures and deletes through the plugin even when nothing was open', async () => {
    const f = fakePlugin({ createError: 'disk full' })
    const driver = createCapacitorDriver(f.load)
    await expect(driver.open({ database: 'x', version: 1, upgrades: [] })).rejects.toThrow('disk full')
    await driver.deleteDatabase('x')
    expect(f.plugin.deleteDatabase).toHaveBeenCalledWith({ database: 'x' })
  })
})

describe('loadSqlDriver', () => {
  afterEach(() => {
    delete window.__ORVENDAL_SHELL__
  })

  it.each([
    ['web page', false, 'null'],
    ['desktop shell', true, 'object'],
  ])('in a %s', async (_name, desktop, kind) => {
    vi.resetModules()
    if (desktop) installFakeBridge()
    const { loadSqlDriver } = await import('@/data/sql')
    const first = await loadSqlDriver()
    expect(first === null ? 'null' : typeof first).toBe(kind)
    expect(await loadSqlDriver()).toBe(first)
  })
})

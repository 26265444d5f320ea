// The shell's SQL plugin for tests: "plugin:sql|load/execute/select/close" over a
// real SQLite file in a temporary folder, answering as the shell does. Commands of
// one database run one at a time in arrival order on one connection, so a command
// held back by `before` holds back every later one, as in the shell.
import Database from 'better-sqlite3'
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import type { FakeBridge } from './index'

type Values = (string | number | null)[]

export interface SqlCall {
  cmd: 'load' | 'execute' | 'select' | 'close'
  db?: string
  query?: string
  values?: Values
}

export interface FakeSqlPlugin {
  /** The folder holding the database files. */
  readonly dir: string
  /** Runs before each command, in order; may delay it or throw to make it fail with that text. */
  before?: (call: SqlCall) => void | Promise<void>
  /** The open connection of a database (by its "sqlite:<name>.db" string), opening it when needed. */
  connection(db: string): Database.Database
  /** Closes every connection and removes the folder. */
  dispose(): void
}

function fileName(db: string): string {
  const m = /^sqlite:([A-Za-z0-9_.-]+)$/.exec(db)
  if (!m || m[1].includes('..')) throw new Error(`invalid database path ${db}`)
  return m[1]
}

function run(conn: Database.Database, query: string, values: Values, wantRows: boolean): unknown {
  const stmt = conn.prepare(query)
  if (stmt.reader) {
    const rows = stmt.all(...values)
    return wantRows ? rows : [0, 0]
  }
  const info = stmt.run(...values)
  return wantRows ? [] : [info.changes, Number(info.lastInsertRowid)]
}

export function installSqlPlugin(bridge: FakeBridge): FakeSqlPlugin {
  const dir = mkdtempSync(join(tmpdir(), 'orvendal-sql-'))
  const open = new Map<string, Database.Database>()
  let chain: Promise<unknown> = Promise.resolve()

  const plugin: FakeSqlPlugin = {
    dir,
    connection(db) {
      let conn = open.get(db)
      if (!conn) {
        conn = new Database(join(dir, fileName(db)))
        open.set(db, conn)
      }
      return conn
    },
    dispose() {
      for (const c of open.values()) c.close()
      open.clear()
      rmSync(dir, { recursive: true, force: true })
    },
  }

  // One queue for all commands keeps arrival order (the tests open one database).
  const serial = (call: SqlCall, body: () => unknown) => {
    const next = chain.then(async () => {
      await plugin.before?.(call)
      return body()
    })
    chain = next.catch(() => undefined)
    return next
  }

  bridge.handle('plugin:sql|load', (args) => {
    const { db } = args as { db: string }
    return serial({ cmd: 'load', db }, () => {
      plugin.connection(db)
      return db
    })
  })
  for (const cmd of ['execute', 'select'] as const) {
    bridge.handle(`plugin:sql|${cmd}`, (args) => {
      const { db, query, values = [] } = args as { db: string; query: string; values?: Values }
      return serial({ cmd, db, query, values }, () => {
        const conn = open.get(db)
        if (!conn) throw new Error(`database ${db} not loaded`)
        return run(conn, query, values, cmd === 'select')
      })
    })
  }
  bridge.handle('plugin:sql|close', (args) => {
    const { db } = args as { db?: string }
    return serial({ cmd: 'close', db }, () => {
      for (const [name, conn] of open) {
        if (db === undefined || db === name) {
          conn.close()
          open.delete(name)
        }
      }
      return null
    })
  })
  return plugin
}

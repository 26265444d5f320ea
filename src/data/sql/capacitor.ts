// The cache database in the mobile runtime, over its community SQLite plugin.
// Loaded on demand (see index.ts); the plugin module itself is imported only here.
import type { SQLiteConnection, SQLiteDBConnection } from '@capacitor-community/sqlite'
import type { SqlConnection, SqlDriver, SqlOpenOptions } from '@/data/sql/types'

interface PluginState {
  plugin: { deleteDatabase(options: { database: string }): Promise<void> }
  sqlite: SQLiteConnection
}

type PluginModule = Pick<typeof import('@capacitor-community/sqlite'), 'CapacitorSQLite' | 'SQLiteConnection'>

/** How the plugin module is loaded; tests hand in a fake. */
export type PluginLoader = () => Promise<PluginModule>

const loadPlugin: PluginLoader = () => import('@capacitor-community/sqlite')

function adapt(db: SQLiteDBConnection): SqlConnection {
  return {
    query: async (sql, values = []) => ({ values: (await db.query(sql, values)).values ?? [] }),
    run: (sql, values = [], transaction = false) => db.run(sql, values, transaction),
    executeSet: (statements, transaction = false) => db.executeSet(statements, transaction),
    // One plugin call for the whole list, outside a transaction like the desktop's.
    execute: (statements) => db.execute(statements.join('\n'), false),
    close: () => db.close(),
    delete: () => db.delete(),
  }
}

export function createCapacitorDriver(load: PluginLoader = loadPlugin): SqlDriver {
  let state: Promise<PluginState> | null = null
  const ready = () =>
    (state ??= load().then((m) => ({
      plugin: m.CapacitorSQLite,
      sqlite: new m.SQLiteConnection(m.CapacitorSQLite),
    })))

  return {
    async open({ database, version, upgrades }: SqlOpenOptions) {
      const { sqlite } = await ready()
      await sqlite.addUpgradeStatement(
        database,
        upgrades.map((u) => ({ toVersion: u.toVersion, statements: [...u.statements] })),
      )
      let db: SQLiteDBConnection
      if ((await sqlite.isConnection(database, false)).result) {
        db = await sqlite.retrieveConnection(database, false)
      } else {
        try {
          db = await sqlite.createConnection(database, false, 'no-encryption', version, false)
        } catch (e) {
          if (!/already exists/i.test(e instanceof Error ? e.message : String(e))) throw e
          db = await sqlite.retrieveConnection(database, false)
        }
      }
      await db.open()
      return adapt(db)
    },
    async close(database) {
      if (!state) return
      await (await state).sqlite.closeConnection(database, false)
    },
    async deleteDatabase(database) {
      const { sqlite, plugin } = await ready()
      try {
        await sqlite.closeConnection(database, false)
      } catch {
        // Not open: nothing to close.
      }
      await plugin.deleteDatabase({ database })
    },
  }
}

// The cache database in the desktop shell, over the shell's SQL plugin commands.
// Loaded on demand (see index.ts) so other modes never pull it in.
import { getErrorMessage } from '@/services/errors'
import { invoke } from '@/services/shell'
import { dropAllTables, migrateToVersion, runInTransaction, type SqlExecutor } from '@/data/sql/statements'
import type { SqlConnection, SqlDriver, SqlOpenOptions, SqlRow, SqlStatement, SqlValue } from '@/data/sql/types'

const CAPABILITY_WARNING =
  '[sqlite] could not open the desktop cache. If this says the command is not allowed, the app is missing a ' +
  'capability: `sql:default` is the read-only set, so `sql:allow-execute` has to be listed separately.'

interface DesktopDatabase extends SqlExecutor {
  readonly name: string
  /** The identifier the plugin's load answered; sent as `db` with every later command. */
  readonly db: string
}

/** Page-wide: database name -> open handle. */
const registry = new Map<string, DesktopDatabase>()
let capabilityWarned = false

function handleFor(name: string, db: string): DesktopDatabase {
  return {
    name,
    db,
    async execute(query: string, values: SqlValue[] = []) {
      const [rowsAffected, lastInsertId] = await invoke<[number, number]>('plugin:sql|execute', { db, query, values })
      return { rowsAffected, lastInsertId }
    },
    select: (query: string, values: SqlValue[] = []) => invoke<SqlRow[]>('plugin:sql|select', { db, query, values }),
  }
}

async function openDesktopDatabase(name: string): Promise<DesktopDatabase> {
  const known = registry.get(name)
  if (known) return known
  const db = await invoke<string>('plugin:sql|load', { db: `sqlite:${name}.db` })
  const handle = handleFor(name, db)
  try {
    // Through select: the plugin answers a PRAGMA with rows, which execute would not expect.
    await handle.select('PRAGMA journal_mode = WAL')
    await handle.select('PRAGMA synchronous = NORMAL')
  } catch (e) {
    console.warn('[sqlite] pragmas not applied; continuing on defaults', getErrorMessage(e))
  }
  registry.set(name, handle)
  return handle
}

async function closeHandle(name: string): Promise<void> {
  registry.delete(name)
  // The plugin's close without a database name does not fail; we never name it.
  await invoke('plugin:sql|close', {})
}

function connectionFor(handle: DesktopDatabase): SqlConnection {
  return {
    query: async (sql, values = []) => ({ values: await handle.select(sql, values) }),
    async run(sql, values = [], transaction = false) {
      const once = () => handle.execute(sql, values)
      await (transaction ? runInTransaction(handle, once) : once())
      return {}
    },
    async executeSet(statements: SqlStatement[], transaction = false) {
      const all = async () => {
        for (const s of statements) await handle.execute(s.statement, s.values ?? [])
      }
      await (transaction ? runInTransaction(handle, all) : all())
      return {}
    },
    async execute(statements) {
      for (const s of statements) await handle.execute(s, [])
      return {}
    },
    close: () => closeHandle(handle.name),
    delete: () => dropAllTables(handle),
  }
}

export function createDesktopSqlDriver(): SqlDriver {
  return {
    async open(options: SqlOpenOptions) {
      try {
        const handle = await openDesktopDatabase(options.database)
        await migrateToVersion(handle, options.version, options.upgrades)
        return connectionFor(handle)
      } catch (e) {
        if (!capabilityWarned) {
          capabilityWarned = true
          console.warn(CAPABILITY_WARNING, getErrorMessage(e))
        }
        throw e
      }
    },
    async close(database) {
      if (registry.has(database)) await closeHandle(database)
    },
    async deleteDatabase(database) {
      await dropAllTables(await openDesktopDatabase(database))
    },
  }
}

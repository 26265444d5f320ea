// Transactions, migrations and table drops over a database that takes one
// statement at a time. A transaction is a sequence of separate commands, so it is
// only correct while nobody else sends commands for the same database between its
// BEGIN and COMMIT; the cache's task queue guarantees that.
import type { SchemaUpgrade, SqlRow, SqlValue } from '@/data/sql/types'

export interface SqlExecutor {
  execute(query: string, values?: SqlValue[]): Promise<unknown>
  select(query: string, values?: SqlValue[]): Promise<SqlRow[]>
}

/** Runs `body` between BEGIN IMMEDIATE and COMMIT; rolls back and rethrows when either fails. */
export async function runInTransaction<T>(db: SqlExecutor, body: () => Promise<T>): Promise<T> {
  await db.execute('BEGIN IMMEDIATE')
  try {
    const result = await body()
    await db.execute('COMMIT')
    return result
  } catch (e) {
    try {
      await db.execute('ROLLBACK')
    } catch {
      // The error that made us roll back is the one worth reporting.
    }
    throw e
  }
}

/** The stored schema version (0 for a fresh database). */
export async function readUserVersion(db: SqlExecutor): Promise<number> {
  const rows = await db.select('PRAGMA user_version')
  const v = rows[0]?.user_version
  return typeof v === 'number' ? v : Number(v ?? 0) || 0
}

/**
 * Brings the database to `version` with the steps above its stored version, all in
 * one transaction. A database at or above the target is left untouched.
 */
export async function migrateToVersion(db: SqlExecutor, version: number, upgrades: SchemaUpgrade[]): Promise<void> {
  const current = await readUserVersion(db)
  if (current >= version) return
  const steps = [...upgrades]
    .sort((a, b) => a.toVersion - b.toVersion)
    .filter((u) => u.toVersion > current && u.toVersion <= version)
  await runInTransaction(db, async () => {
    for (const step of steps) {
      for (const statement of step.statements) await db.execute(statement, [])
    }
    await db.execute(`PRAGMA user_version = ${Math.trunc(version)}`, [])
  })
}

/** Drops every table of the database (indexes go with them) and resets its version to 0; the file stays. */
export async function dropAllTables(db: SqlExecutor): Promise<void> {
  const rows = await db.select("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'")
  const names = rows.map((r) => String(r.name))
  await runInTransaction(db, async () => {
    for (const name of names) await db.execute(`DROP TABLE IF EXISTS "${name.replace(/"/g, '""')}"`, [])
    await db.execute('PRAGMA user_version = 0', [])
  })
}

// Statement builders that keep every statement within SQLite's 999 bound values.
import type { SqlStatement, SqlValue } from '@/data/sql/types'

export const SQLITE_MAX_BOUND_PARAMS = 999

export function slices<T>(items: readonly T[], size: number): T[][] {
  const out: T[][] = []
  for (let i = 0; i < items.length; i += size) out.push(items.slice(i, i + size))
  return out
}

export function placeholders(count: number): string {
  return new Array(count).fill('?').join(', ')
}

/** One multi-row INSERT OR REPLACE per slice of `rowsPerStatement` rows. */
export function upsertStatements(
  table: string,
  columns: readonly string[],
  rows: readonly SqlValue[][],
  rowsPerStatement: number,
): SqlStatement[] {
  const group = `(${placeholders(columns.length)})`
  return slices(rows, rowsPerStatement).map((slice) => ({
    statement: `INSERT OR REPLACE INTO ${table} (${columns.join(', ')}) VALUES ${slice.map(() => group).join(', ')}`,
    values: slice.flat(),
  }))
}

/**
 * DELETE statements for `keys`, cut so that the keys plus the fixed values of
 * `where` stay within the limit: `${where} AND ${keyColumn} IN (...)`.
 */
export function deleteByKeys(
  table: string,
  where: string,
  whereValues: SqlValue[],
  keyColumn: string,
  keys: readonly string[],
): SqlStatement[] {
  return slices(keys, SQLITE_MAX_BOUND_PARAMS - whereValues.length).map((slice) => ({
    statement: `DELETE FROM ${table} WHERE ${where} AND ${keyColumn} IN (${placeholders(slice.length)})`,
    values: [...whereValues, ...slice],
  }))
}

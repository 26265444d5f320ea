// The platform-neutral driver interface of the local cache database.

/** One step of the schema: the statements that bring a database to `toVersion`. */
export interface SchemaUpgrade {
  toVersion: number
  /** Run in order, never with bound values. */
  statements: string[]
}

export interface SqlOpenOptions {
  /** Database name without extension, e.g. "orvendal_cache". */
  database: string
  /** Target schema version, a positive integer. */
  version: number
  upgrades: SchemaUpgrade[]
}

export type SqlValue = string | number | null

export interface SqlStatement {
  /** SQL text with positional `?` parameters. */
  statement: string
  values?: SqlValue[]
}

export type SqlRow = Record<string, unknown>

export interface SqlQueryResult {
  values: SqlRow[]
}

export interface SqlConnection {
  query(sql: string, values?: SqlValue[]): Promise<SqlQueryResult>
  /** One statement; inside its own transaction when `transaction` is true. */
  run(sql: string, values?: SqlValue[], transaction?: boolean): Promise<object>
  /** The statements in order, all in one transaction when asked; the first failure stops the rest. */
  executeSet(statements: SqlStatement[], transaction?: boolean): Promise<object>
  /** Plain statements without bound values, outside any transaction. */
  execute(statements: string[]): Promise<object>
  close(): Promise<void>
  /** Drops every table and resets the schema version to 0 (desktop); removes the database (mobile). */
  delete(): Promise<void>
}

export interface SqlDriver {
  /** Opens the database, migrated to `options.version`. */
  open(options: SqlOpenOptions): Promise<SqlConnection>
  /** Closes the named database if it is open. */
  close(database: string): Promise<void>
  /** Empties (desktop) or removes (mobile) the named database. */
  deleteDatabase(database: string): Promise<void>
}

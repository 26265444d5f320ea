import type en from './en'

/** The shape of every message table: the English table's keys, each holding a text. */
export type MessageSchema = typeof en

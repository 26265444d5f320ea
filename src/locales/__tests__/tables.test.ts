// Guards over the three message tables: what a translator or a later edit can
// break without any screen failing at once.
import { createParser, type Node } from '@intlify/message-compiler'
import { describe, expect, it } from 'vitest'
import { MESSAGES_EN } from '../tables'
import MESSAGES_KM from '../km'
import MESSAGES_ZH from '../zh'

type Table = Record<string, unknown>

function flatten(table: Table, prefix = ''): Map<string, string> {
  const out = new Map<string, string>()
  for (const [key, value] of Object.entries(table)) {
    const path = prefix + key
    if (typeof value === 'string') out.set(path, value)
    else for (const [k, v] of flatten(value as Table, path + '.')) out.set(k, v)
  }
  return out
}

const EN = flatten(MESSAGES_EN)
const TABLES = { en: EN, km: flatten(MESSAGES_KM), zh: flatten(MESSAGES_ZH) }
const LANGS = ['km', 'zh'] as const

// vue-i18n's AST node types (message-compiler's NodeTypes).
const PLURAL = 1
const NAMED = 4
const LIST = 5
const LINKED = 6

interface Parsed {
  errors: string[]
  forms: number
  placeholders: string[]
  kinds: Set<number>
}

/** Parses a text the way the build's compiler does and notes what it holds. */
function parse(text: string): Parsed {
  const errors: string[] = []
  const parser = createParser({ onError: (e) => errors.push(e.message) })
  const ast = parser.parse(text)
  const placeholders = new Set<string>()
  const kinds = new Set<number>()
  const walk = (node: Node) => {
    kinds.add(node.type)
    if (node.type === NAMED) placeholders.add((node as unknown as { key: string }).key)
    for (const child of [...((node as { cases?: Node[] }).cases ?? []), ...((node as { items?: Node[] }).items ?? [])])
      walk(child)
    const body = (node as { body?: Node }).body
    if (body) walk(body)
  }
  walk(ast)
  const body = ast.body as Node & { cases?: Node[] }
  return { errors, forms: body.type === PLURAL ? body.cases!.length : 1, placeholders: [...placeholders].sort(), kinds }
}

// The counted texts and their number of forms per language; every other text has one.
const PLURAL_FORMS: Record<string, { en: number; km: number; zh: number }> = {
  'chat.newMessages': { en: 2, km: 2, zh: 2 },
  'chat.dropFilesSkipped': { en: 2, km: 2, zh: 2 },
  'chat.photosSelected': { en: 2, km: 2, zh: 2 },
  'chat.albumPhotos': { en: 2, km: 2, zh: 2 },
  'chat.albumVideos': { en: 2, km: 2, zh: 2 },
  'chat.albumFiles': { en: 2, km: 2, zh: 2 },
  'chat.replies': { en: 2, km: 2, zh: 2 },
  'board.memberCount': { en: 2, km: 1, zh: 2 },
  'board.boardCount': { en: 2, km: 1, zh: 2 },
  'board.columnCount': { en: 2, km: 1, zh: 2 },
  'board.cardCount': { en: 2, km: 1, zh: 2 },
  'board.attachSelected': { en: 3, km: 3, zh: 3 },
  'board.attachmentCount': { en: 2, km: 1, zh: 2 },
  'board.archivedColumnCards': { en: 2, km: 2, zh: 2 },
  'board.eventFilesAdded': { en: 2, km: 1, zh: 2 },
  'board.eventFilesRemoved': { en: 2, km: 1, zh: 2 },
  'board.commentCount': { en: 2, km: 1, zh: 2 },
  'channels.unreadCount': { en: 2, km: 1, zh: 2 },
  'channels.memberCount': { en: 2, km: 1, zh: 2 },
  'calls.log.groupLive': { en: 2, km: 1, zh: 1 },
  'calls.log.groupEnded': { en: 2, km: 1, zh: 1 },
  'calls.people': { en: 2, km: 1, zh: 1 },
  'files.cacheClearIncomplete': { en: 2, km: 1, zh: 1 },
}

describe('the message tables', () => {
  it('hold the same 876 keys in every language, 11 at the root and the rest in 23 families', () => {
    expect(EN.size).toBe(876)
    const roots = Object.entries(MESSAGES_EN)
    expect(roots.filter(([, v]) => typeof v === 'string')).toHaveLength(11)
    expect(roots.filter(([, v]) => typeof v === 'object')).toHaveLength(23)
    for (const lang of LANGS) expect([...TABLES[lang].keys()].sort(), lang).toEqual([...EN.keys()].sort())
  })

  it('compile every text without errors, linked messages or list placeholders', () => {
    const faults: string[] = []
    for (const [lang, table] of Object.entries(TABLES))
      for (const [key, text] of table) {
        const parsed = parse(text)
        if (parsed.errors.length) faults.push(`${lang} ${key}: ${parsed.errors.join('; ')}`)
        // The compiler drops a lone opening brace at the end of a text without a word.
        if (text.split('{').length !== text.split('}').length) faults.push(`${lang} ${key}: unbalanced braces`)
        // A bare at-sign starts a linked message, {0} a list placeholder: neither is meant.
        if (parsed.kinds.has(LINKED) || parsed.kinds.has(LIST)) faults.push(`${lang} ${key}: ${text}`)
      }
    expect(faults).toEqual([])
  })

  it('give each text the same named placeholders in every language', () => {
    const faults: string[] = []
    for (const [key, text] of EN) {
      const expected = parse(text).placeholders
      for (const lang of LANGS) {
        const got = parse(TABLES[lang].get(key)!).placeholders
        if (got.join() !== expected.join()) faults.push(`${lang} ${key}: ${got} instead of ${expected}`)
      }
    }
    expect(faults).toEqual([])
  })

  it('give counted texts their plural forms and every other text a single one', () => {
    const faults: string[] = []
    for (const [lang, table] of Object.entries(TABLES))
      for (const [key, text] of table) {
        const expected = PLURAL_FORMS[key]?.[lang as keyof (typeof PLURAL_FORMS)[string]] ?? 1
        const forms = parse(text).forms
        if (forms !== expected) faults.push(`${lang} ${key}: ${forms} forms, expected ${expected}`)
      }
    expect(faults).toEqual([])
  })

  it('translate every Khmer and Chinese text; only the product name stays as in English', () => {
    for (const lang of LANGS) {
      const same = [...EN].filter(([key, text]) => TABLES[lang].get(key) === text).map(([key]) => key)
      expect(same, lang).toEqual(['appName'])
    }
  })

  it('write Khmer fixed numbers in Khmer digits, also where English has a fixed 1', () => {
    // Only what {count} and the other placeholders fill in comes from the number formats.
    const latinDigits = [...TABLES.km].filter(([, text]) => /[0-9]/.test(text.replace(/\{\w+\}/g, '')))
    expect(latinDigits).toEqual([])
    const fixedOne = [...EN].filter(([key, text]) => /^1 /.test(text) && TABLES.km.get(key)!.includes(' | '))
    expect(fixedOne.length).toBeGreaterThan(0)
    for (const [key] of fixedOne) expect(TABLES.km.get(key)!.split(' | ')[0], key).toContain('\u17e1')
  })
})

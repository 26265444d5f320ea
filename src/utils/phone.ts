// Phone numbers as sign-in and the add-member sheet take them: a dial code from
// a short list followed by the national digits, no separators.
import { z } from './schema'

export interface DialCode {
  code: string
  label: string
  name: string
  flag: string
  /** Allowed count of national digits, both ends included. */
  minDigits: number
  maxDigits: number
}

/** The first entry is the default. */
export const DIAL_CODES: readonly DialCode[] = [
  { code: '+855', label: 'KH (+855)', name: 'Cambodia', flag: '🇰🇭', minDigits: 8, maxDigits: 9 },
  { code: '+66', label: 'TH (+66)', name: 'Thailand', flag: '🇹🇭', minDigits: 9, maxDigits: 9 },
  { code: '+84', label: 'VN (+84)', name: 'Vietnam', flag: '🇻🇳', minDigits: 9, maxDigits: 10 },
  { code: '+856', label: 'LA (+856)', name: 'Laos', flag: '🇱🇦', minDigits: 8, maxDigits: 10 },
  { code: '+1', label: 'US (+1)', name: 'United States', flag: '🇺🇸', minDigits: 10, maxDigits: 10 },
]

export const DEFAULT_DIAL_CODE: DialCode = DIAL_CODES[0]

// "+85" must not win over "+855": the longest code is tried first.
const BY_LENGTH = [...DIAL_CODES].sort((a, b) => b.code.length - a.code.length)

/** The entry whose code starts the number, longest code first; none for an empty number. */
export function findDialCode(phone: string): DialCode | null {
  if (!phone) return null
  return BY_LENGTH.find((d) => phone.startsWith(d.code)) ?? null
}

/** Digits only, leading zeros dropped. */
export function toNationalDigits(text: string): string {
  return text.replace(/\D/g, '').replace(/^0+/, '')
}

/** The national digits of a full number: what follows its known dial code (none: the whole number). */
export function nationalDigitsOf(phone: string): string {
  const dial = findDialCode(phone)
  return toNationalDigits(dial ? phone.slice(dial.code.length) : phone)
}

const phoneSchema = z.string().superRefine((phone, ctx) => {
  const dial = findDialCode(phone)
  const digits = nationalDigitsOf(phone)
  if (!dial || digits.length < dial.minDigits || digits.length > dial.maxDigits) {
    ctx.addIssue({ code: 'custom', message: 'login.invalidPhone' })
  }
})

/** The message key "login.invalidPhone", or null for a valid number. */
export function validatePhone(phone: string): string | null {
  const result = phoneSchema.safeParse(phone)
  return result.success ? null : result.error.issues[0].message
}

export const CODE_LENGTH = 6

const codeSchema = z
  .string()
  .trim()
  .regex(new RegExp(`^\\d{${CODE_LENGTH}}$`), 'login.invalidCode')

/** The message key "login.invalidCode", or null for exactly six digits (after trimming). */
export function validateCode(code: string): string | null {
  const result = codeSchema.safeParse(code)
  return result.success ? null : result.error.issues[0].message
}

/** Digits only, cut to six. */
export function sanitizeCode(text: string): string {
  return text.replace(/\D/g, '').slice(0, CODE_LENGTH)
}

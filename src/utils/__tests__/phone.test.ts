import { describe, expect, it } from 'vitest'
import { DIAL_CODES, findDialCode, nationalDigitsOf, sanitizeCode, validateCode, validatePhone } from '../phone'

describe('phone numbers', () => {
  it.each([
    ['+85512345678', null],
    ['+855123456789', null],
    ['+855 012345678', null], // leading zero dropped: 8 national digits
    ['+8550012345678', null],
    ['+85512345', 'login.invalidPhone'],
    ['+8551234567890', 'login.invalidPhone'],
    ['+66812345678', null],
    ['+6681234567', 'login.invalidPhone'],
    ['+84912345678', null],
    ['+849123456789', null],
    ['+8491234567890', 'login.invalidPhone'],
    ['+85620123456', null],
    ['+12025550123', null],
    ['+1202555012', 'login.invalidPhone'],
    ['+4412345678', 'login.invalidPhone'], // no known code
    ['12345678', 'login.invalidPhone'],
    ['', 'login.invalidPhone'],
  ])('%s -> %s', (phone, expected) => {
    expect(validatePhone(phone)).toBe(expected)
  })

  it('matches the longest dial code first and none for an empty number', () => {
    expect(findDialCode('+85620123456')?.code).toBe('+856')
    expect(findDialCode('+85512345678')?.code).toBe('+855')
    expect(findDialCode('+12025550123')?.code).toBe('+1')
    expect(findDialCode('')).toBeNull()
    expect(findDialCode('+44123')).toBeNull()
    expect(DIAL_CODES[0].code).toBe('+855')
    expect(nationalDigitsOf('+855 (0)12-345-678')).toBe('12345678')
  })
})

describe('authenticator codes', () => {
  it.each([
    ['12a3', '123'],
    ['123 456 789', '123456'],
    ['０１２', ''], // full-width digits are not the digits the field takes
    ['', ''],
  ])('sanitizes %j to %j', (typed, kept) => {
    expect(sanitizeCode(typed)).toBe(kept)
  })

  it.each([
    ['123456', null],
    [' 123456 ', null],
    ['12345', 'login.invalidCode'],
    ['1234567', 'login.invalidCode'],
    ['12345a', 'login.invalidCode'],
  ])('validates %j', (code, expected) => {
    expect(validateCode(code)).toBe(expected)
  })
})

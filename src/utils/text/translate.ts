/**
 * The translation function the text formatters take: a message key, its named
 * placeholders and, for plural messages, the count that picks the form. Screens
 * pass their `t` from vue-i18n's `useI18n()`; tests pass a small one of their own.
 */
export type Translate = (key: string, named?: Record<string, unknown>, plural?: number) => string

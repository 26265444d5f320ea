import { mount } from '@vue/test-utils'
import { describe, expect, it } from 'vitest'
import { createAppI18n } from '@/locales'
import ConnectionBar from '../ConnectionBar.vue'

describe('the connection chip', () => {
  it.each([
    ['en', 'offline', 'WS: offline'],
    ['en', 'connecting', 'WS: connecting'],
    ['km', 'offline', 'WS ៖ ក្រៅបណ្ដាញ'],
    ['zh', 'connecting', 'WS：连接中'],
  ] as const)('reads the status word from the %s catalogue (%s)', (locale, status, text) => {
    const wrapper = mount(ConnectionBar, { props: { status }, global: { plugins: [createAppI18n(locale)] } })
    expect(wrapper.get('[data-testid="connection-chip"]').text()).toBe(text)
    expect(wrapper.get('[data-testid="connection-chip"]').classes()).toContain(status)
  })
})

// Mounting the timeline's components in tests: the real English catalogue, a
// fresh Pinia, and a chosen kind of pointer (fine: mouse; coarse: touch).
import { mount, type ComponentMountingOptions } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { vi } from 'vitest'
import type { Component } from 'vue'
import { createAppI18n } from '@/locales'
import type { Message } from '@/types/message'

export function setPointer(kind: 'fine' | 'coarse', wide = false): void {
  vi.spyOn(window, 'matchMedia').mockImplementation(
    (query: string) =>
      ({
        matches: query.includes(`pointer: ${kind}`) || (wide && query.includes('min-width: 48rem')),
        media: query,
        onchange: null,
        addEventListener: () => {},
        removeEventListener: () => {},
        addListener: () => {},
        removeListener: () => {},
        dispatchEvent: () => false,
      }) as MediaQueryList,
  )
}

export function mountMessage<C>(component: C, options: ComponentMountingOptions<C> = {}) {
  const pinia = createPinia()
  setActivePinia(pinia)
  return mount(
    component as Component,
    {
      attachTo: document.body,
      ...options,
      global: { ...options.global, plugins: [createAppI18n('en'), pinia, ...(options.global?.plugins ?? [])] },
    } as ComponentMountingOptions<Component>,
  )
}

let seq = 0
export function makeMessage(fields: Partial<Message> = {}): Message {
  seq++
  return {
    id: `m${seq}`,
    channel_id: 'general',
    seq,
    sender_id: 'ana',
    sender_name: 'Ana',
    created_at: '2026-03-07T10:00:00Z',
    content: 'hello',
    status: 'sent',
    ...fields,
  }
}

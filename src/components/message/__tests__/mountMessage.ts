// Mounting the timeline's components in tests: the real English catalogue, a
// fresh Pinia, and a chosen kind of pointer (fine: mouse; coarse: touch).
import type { ComponentMountingOptions } from '@vue/test-utils'
import { createAppI18n } from '@/locales'
import type { Message } from '@/types/message'
import { mountKit } from '../../ui/__tests__/kit'

export { setPointer } from '../../ui/__tests__/kit'

export function mountMessage<C>(component: C, options: ComponentMountingOptions<C> = {}) {
  return mountKit(component, options, createAppI18n('en'))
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

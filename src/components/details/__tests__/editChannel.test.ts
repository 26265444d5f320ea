// The edit sheet as a person uses it: what can be saved, and a rename by someone
// else while the sheet is open.
import { enableAutoUnmount, flushPromises } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { mountKit, setWideLayout } from '@/components/ui/__tests__/kit'
import { createAppI18n } from '@/locales'
import { channel } from '@/stores/__tests__/fixtures'
import { useChannelsStore } from '@/stores/channels'
import EditChannelSheet from '../EditChannelSheet.vue'

enableAutoUnmount(afterEach)
beforeEach(() => setWideLayout(true))

function open() {
  const w = mountKit(
    EditChannelSheet,
    { props: { modelValue: true, teamId: 't1', channelId: 'c1' }, attachTo: document.body },
    createAppI18n('en'),
  )
  const channels = useChannelsStore()
  channels.channels = [channel('c1', { name: 'ops', description: 'on call' })]
  const update = vi.spyOn(channels, 'updateChannel').mockResolvedValue()
  return { w, channels, update }
}
const field = (placeholder: string) => document.querySelector<HTMLInputElement>(`input[placeholder="${placeholder}"]`)!
const saveButton = () => [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === 'Save')!
async function type(input: HTMLInputElement, value: string) {
  input.value = value
  input.dispatchEvent(new Event('input'))
  await flushPromises()
}

describe('editing a channel', () => {
  it.each([
    ['unchanged', 'ops', false],
    ['spaces only', '   ', false],
    ['renamed', 'ops-team', true],
  ])('%s: save is possible: %s', async (_name, typed, enabled) => {
    const { w } = open()
    await w.setProps({ modelValue: false })
    await w.setProps({ modelValue: true })
    await flushPromises()
    await type(field('e.g. marketing'), typed)
    expect(saveButton().disabled).toBe(!enabled)
  })

  it('follows a rename by someone else until the user types', async () => {
    const { w, channels } = open()
    await w.setProps({ modelValue: false })
    await w.setProps({ modelValue: true })
    await flushPromises()
    channels.channels = [channel('c1', { name: 'ops-2', description: 'on call' })]
    await nextTick()
    expect(field('e.g. marketing').value).toBe('ops-2')
    await type(field('e.g. marketing'), 'mine')
    channels.channels = [channel('c1', { name: 'ops-3', description: 'on call' })]
    await nextTick()
    expect(field('e.g. marketing').value).toBe('mine')
  })

  it('saves the trimmed name; an emptied description is cleared', async () => {
    const { w, update } = open()
    await w.setProps({ modelValue: false })
    await w.setProps({ modelValue: true })
    await flushPromises()
    await type(field('e.g. marketing'), '  ops-team ')
    await type(field('What is this channel for? (optional)'), ' ')
    saveButton().click()
    await flushPromises()
    expect(update).toHaveBeenCalledWith('t1', 'c1', { name: 'ops-team', description: '' })
    expect(w.emitted('update:modelValue')).toEqual([[false]])
  })
})

import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { createAppI18n } from '@/locales'
import type { FileListEntry } from '@/types/files'
import BoardFilePickerSheet from '../BoardFilePickerSheet.vue'

const getChannelFiles = vi.hoisted(() => vi.fn())
vi.mock('@/api/files', () => ({ getChannelFiles }))
vi.mock('@/stores/channels', () => ({
  useChannelsStore: () => ({ switchable: [{ id: 'c1', name: 'general' }], filesChannelId: 'c1' }),
}))

const file = (seq: number, team: string): FileListEntry =>
  ({
    id: `f${seq}`,
    seq,
    file_url: `http://localhost:8080/media/teams/${team}/f${seq}.txt`,
    file_name: `f${seq}.txt`,
    file_size: 3,
    file_mime_type: 'text/plain',
    created_at: '2026-03-01T00:00:00Z',
  }) as FileListEntry

afterEach(() => {
  document.body.innerHTML = ''
  getChannelFiles.mockReset()
})

describe('picking channel files for a card', () => {
  it('goes on past a page that holds only another team’s files, from that page’s end', async () => {
    setActivePinia(createPinia())
    getChannelFiles
      .mockResolvedValueOnce({ files: [file(9, 't2'), file(8, 't2')], has_more: true })
      .mockResolvedValueOnce({ files: [file(7, 't1'), file(6, 't2')], has_more: true })
      .mockResolvedValueOnce({ files: [file(5, 't1')], has_more: false })
    const sheet = mount(BoardFilePickerSheet, {
      props: { modelValue: true, teamId: 't1', max: 5 },
      global: { plugins: [createAppI18n('en')] },
      attachTo: document.body,
    })
    await flushPromises()
    const more = () => [...document.querySelectorAll('button')].find((b) => b.textContent?.includes('Load more'))
    more()!.click()
    await flushPromises()
    more()!.click()
    await flushPromises()
    expect(getChannelFiles.mock.calls.map((c) => c[2]?.beforeSeq)).toEqual([undefined, 8, 6])
    expect([...document.querySelectorAll('[role="checkbox"]')].map((b) => b.getAttribute('aria-label'))).toEqual([
      'f7.txt',
      'f5.txt',
    ])
    expect(more()).toBeUndefined()
    sheet.unmount()
  })
})

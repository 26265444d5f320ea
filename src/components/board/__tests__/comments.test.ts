import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { createAppI18n } from '@/locales'
import { useAuthStore } from '@/stores/auth'
import { useBoardsStore } from '@/stores/boards'
import { useSnackbarStore } from '@/stores/snackbar'
import type { CardComment, CardEvent } from '@/types/board'
import BoardCardComments from '../BoardCardComments.vue'
import { activityTimeline, eventText } from '../cardActivity'

const ana = { id: 'ana', display_name: 'Ana', avatar_url: null }
const bo = { id: 'bo', display_name: 'Bo', avatar_url: null }

const comment = (id: string, fields: Partial<CardComment> = {}): CardComment => ({
  id,
  card_id: 'k1',
  body: `comment ${id}`,
  mentions: [],
  author: ana,
  created_at: '2026-03-07T10:00:00Z',
  ...fields,
})
const event = (id: string, fields: Partial<CardEvent> = {}): CardEvent => ({
  id,
  kind: 'created',
  actor: bo,
  subject: null,
  created_at: '2026-03-07T09:00:00Z',
  ...fields,
})

describe('card activity texts and order', () => {
  const i18n = createAppI18n('en')
  const t = i18n.global.t as unknown as Parameters<typeof eventText>[1]

  it.each([
    [{ kind: 'files_added', to: '3' }, 'Bo attached 3 files'],
    [{ kind: 'files_added', to: '1' }, 'Bo attached a file'],
    [{ kind: 'files_removed', to: '2' }, 'Bo removed 2 files'],
    [{ kind: 'renamed', from: 'Old', to: 'New' }, 'Bo renamed this card from “Old” to “New”'],
    [{ kind: 'assigned', subject: null }, 'Bo assigned Former member'],
    [{ kind: 'archived', actor: null }, 'Former member archived this card'],
  ] as [Partial<CardEvent>, string][])('%o reads "%s"', (fields, text) => {
    expect(eventText(event('e', fields), t)).toBe(text)
  })

  it('shows only comments, in the service order, until details are on; then everything by time', () => {
    const comments = [comment('late', { created_at: '2026-03-07T12:00:00Z' }), comment('early')]
    const events = [event('made', { created_at: '2026-03-07T08:00:00Z' }), event('odd', { kind: 'bogus' as never })]
    const ids = (show: boolean) =>
      activityTimeline(comments, events, show).map((r) => (r.kind === 'comment' ? r.comment.id : r.event.id))
    expect(ids(false)).toEqual(['late', 'early'])
    expect(ids(true)).toEqual(['made', 'early', 'late'])
  })
})

describe('BoardCardComments', () => {
  let wrapper: VueWrapper | null = null
  let store: ReturnType<typeof useBoardsStore>
  let notify: ReturnType<typeof vi.fn<(text: string, kind?: string) => void>>
  let scrolled: string[]

  beforeEach(() => {
    setActivePinia(createPinia())
    store = useBoardsStore()
    vi.spyOn(store, 'loadMembers').mockResolvedValue()
    useAuthStore().user = { ...ana, phone: '', role: 'member', is_active: true, team_id: 't' }
    notify = vi.fn<(text: string, kind?: string) => void>()
    vi.spyOn(useSnackbarStore(), 'notify').mockImplementation(notify)
    scrolled = []
    Element.prototype.scrollIntoView = function (this: Element) {
      scrolled.push(this.getAttribute('data-comment-id') ?? '')
    }
  })
  afterEach(() => {
    wrapper?.unmount()
    wrapper = null
    vi.useRealTimers()
    document.body.innerHTML = ''
  })

  function mountComments(props: Record<string, unknown> = {}) {
    wrapper = mount(BoardCardComments, {
      attachTo: document.body,
      props: { teamId: 't', boardId: 'b', cardId: 'k1', ...props },
      global: { plugins: [createAppI18n('en')] },
    })
    return wrapper
  }

  it.each([
    [2000, true],
    [2001, false],
  ])('an edited comment of %i code points (two UTF-16 units each) is sent: %s', async (length, sent) => {
    const body = '😀'.repeat(length)
    store.comments.set('k1', [comment('c1', { body })])
    vi.spyOn(store, 'loadComments').mockResolvedValue()
    const edit = vi.spyOn(store, 'editComment').mockResolvedValue()
    const w = mountComments()
    await flushPromises()
    await w.get('button[aria-label="Comment actions"]').trigger('click')
    const item = [...document.querySelectorAll('[role="menuitem"]')].find((b) => b.textContent?.includes('Edit'))
    ;(item as HTMLElement).click()
    await flushPromises()
    expect(w.text()).toContain('Editing comment')
    await w.get('textarea').trigger('keydown', { key: 'Enter' })
    await flushPromises()
    expect(edit.mock.calls.length).toBe(sent ? 1 : 0)
    if (sent) expect(edit.mock.calls[0].slice(3)).toEqual(['c1', { body, mentions: [] }])
    else expect(notify).toHaveBeenCalledWith('That comment is too long', 'error')
  })

  it('shows a comment whose author left as a former member, without actions; own comments have them', async () => {
    store.comments.set('k1', [comment('gone', { author: null }), comment('mine'), comment('theirs', { author: bo })])
    vi.spyOn(store, 'loadComments').mockResolvedValue()
    const w = mountComments()
    await flushPromises()
    const rows = w.findAll('[data-comment-id]')
    expect(rows.map((r) => [r.get('.author').text(), r.find('button[aria-label="Comment actions"]').exists()])).toEqual([
      ['Former member', false],
      ['Ana', true],
      ['Bo', false],
    ])
  })

  it('highlights a linked comment once it arrives, scrolls to it once, and lets the highlight go after 2 s', async () => {
    vi.useFakeTimers()
    let answer: () => void = () => {}
    vi.spyOn(store, 'loadComments').mockImplementation(
      () =>
        new Promise<void>((resolve) => {
          answer = () => {
            store.comments.set('k1', [comment('c1'), comment('c2')])
            resolve()
          }
        }),
    )
    const w = mountComments({ focusCommentId: 'c2' })
    await flushPromises()
    expect(scrolled).toEqual([])
    answer()
    await flushPromises()
    await nextTick()
    const lit = () => w.findAll('[data-comment-id].highlighted').map((r) => r.attributes('data-comment-id'))
    expect([scrolled, lit()]).toEqual([['c2'], ['c2']])
    // Another comment arriving does not jump back to the linked one.
    store.comments.set('k1', [comment('c1'), comment('c2'), comment('c3')])
    await flushPromises()
    vi.advanceTimersByTime(2000)
    await nextTick()
    expect([scrolled, lit()]).toEqual([['c2'], []])
  })

  it('keeps the text of a comment whose save failed, and names the failure', async () => {
    vi.spyOn(store, 'loadComments').mockResolvedValue()
    vi.spyOn(store, 'addComment').mockRejectedValue(new Error('Card is gone'))
    const w = mountComments()
    await flushPromises()
    await w.get('button.placeholder').trigger('click')
    await w.get('textarea').setValue('hello')
    await w.get('textarea').trigger('keydown', { key: 'Enter' })
    await flushPromises()
    expect([(w.get('textarea').element as HTMLTextAreaElement).value, notify.mock.calls[0]]).toEqual([
      'hello',
      ['Card is gone', 'error'],
    ])
  })
})

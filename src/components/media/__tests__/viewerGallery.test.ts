// The gallery of the media viewer: a press on a video's control strip is the
// video's, not a swipe; its neighbours load ahead; and the conversation's viewer
// caches what it shows as the kind of media it is.
import { mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { effectScope, nextTick } from 'vue'
import type Swiper from 'swiper'
import { createAppI18n } from '@/locales'
import type { Message } from '@/types/message'
import MediaViewerModal from '../MediaViewerModal.vue'
import type { MediaViewerItem } from '@/utils/mediaViewer'

const cached = vi.hoisted(() => ({
  hooks: [] as { url: () => string | null | undefined; meta: () => { kind?: string; size?: number } }[],
}))
vi.mock('@/composables/cachedMedia', async (original) => ({
  ...(await original<typeof import('@/composables/cachedMedia')>()),
  useCachedMedia: (
    url: () => string | null | undefined,
    options: { kind?: string; meta?: () => { kind?: string; size?: number } } = {},
  ) => {
    cached.hooks.push({ url, meta: () => ({ kind: options.kind, ...options.meta?.() }) })
    return {}
  },
}))
vi.mock('@/data/downloads', async (original) => ({
  ...(await original<typeof import('@/data/downloads')>()),
  prefetchFiles: vi.fn(() => Promise.resolve()),
}))

const video = (n: number): MediaViewerItem => ({
  kind: 'video',
  src: `https://x.test/v${n}.mp4`,
  localSrc: null,
  posterSrc: null,
  blurHash: null,
  name: `v${n}.mp4`,
  mimeType: 'video/mp4',
  caption: null,
})

afterEach(() => {
  document.body.innerHTML = ''
})

describe('the viewer gallery', () => {
  it.each([
    ['in the control strip the video keeps the press', 380, false],
    ['above it the gallery swipes', 100, true],
  ])('%s', async (_what, y, swipes) => {
    setActivePinia(createPinia())
    const wrapper = mount(MediaViewerModal, {
      props: { items: [video(0), video(1)], index: 0 },
      attachTo: document.body,
      global: { plugins: [createAppI18n('en')] },
    })
    await nextTick()
    const el = document.querySelector('video')!
    el.getBoundingClientRect = () => ({ top: 0, bottom: 400, left: 0, right: 300, width: 300, height: 400 }) as DOMRect
    el.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, clientY: y, pointerId: 1 }))
    const swiper = (document.querySelector('.swiper') as HTMLElement & { swiper: Swiper }).swiper
    expect(swiper.allowTouchMove).toBe(swipes)
    expect(swiper.params.lazyPreloadPrevNext).toBe(1)
    wrapper.unmount()
  })
})

describe("the conversation's viewer", () => {
  it('caches the shown item as a video or a picture, stopped at its announced size', async () => {
    cached.hooks = []
    const { useMediaPreview } = await import('@/composables/conversation/mediaPreview')
    const messages = [
      {
        id: 'm1',
        attachments: [
          { id: 'a', position: 0, url: 'https://x.test/a.png', name: 'a.png', size: 1, mime_type: 'image/png' },
          { id: 'b', position: 1, url: 'https://x.test/b.mp4', name: 'b.mp4', size: 9, mime_type: 'video/mp4' },
        ],
      } as unknown as Message,
    ]
    const scope = effectScope()
    const preview = scope.run(() => useMediaPreview(() => messages))!
    const asked = () => cached.hooks.map((h) => [h.meta().kind, h.url(), h.meta().size]).filter(([, url]) => url)
    preview.onShowVideo({ url: 'https://x.test/b.mp4' })
    expect(asked()).toEqual([['video', 'https://x.test/b.mp4', 9]])
    preview.setMediaIndex(0)
    expect(asked()).toEqual([['image', 'https://x.test/a.png', 1]])
    scope.stop()
  })
})

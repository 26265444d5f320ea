import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { defineComponent, h } from 'vue'
import CodeBlock from '../CodeBlock.vue'
import MarkdownBlock from '../MarkdownBlock.vue'
import { useSnackbar } from '@/composables/snackbar'
import { testI18n } from '@/utils/text/__tests__/i18n'
import { openExternalUrl } from '@/services/externalLinks'

vi.mock('@/services/externalLinks', () => ({ openExternalUrl: vi.fn(async () => true) }))

const pinia = createPinia()
setActivePinia(pinia)
const global = { plugins: [testI18n(), pinia] }

beforeEach(() => {
  useSnackbar().dismiss()
  vi.mocked(openExternalUrl).mockClear()
})
afterEach(() => vi.unstubAllGlobals())

describe('CodeBlock', () => {
  it('shows the label and the code as coloured spans, left to right', () => {
    const code = 'const x = "<b>hi</b>" // note'
    const wrapper = mount(CodeBlock, { props: { code, lang: ' TS ' }, global })
    expect(wrapper.find('[data-unselectable]').text()).toContain('TypeScript')
    const pre = wrapper.find('pre')
    expect(pre.attributes('dir')).toBe('ltr')
    expect(pre.text()).toBe(code)
    expect(pre.find('b').exists()).toBe(false) // text, never markup
    const classes = pre.findAll('span').map((s) => [s.element.textContent, s.classes().join(' ')])
    expect(classes).toContainEqual(['const', 'text-code-kw'])
    expect(classes).toContainEqual(['"<b>hi</b>"', 'text-code-str'])
    expect(classes).toContainEqual(['// note', 'text-code-com'])
    expect(classes).toContainEqual([' x ', ''])
  })

  it.each([true, false])('copies the raw code (clipboard works: %s) without reaching the bubble', async (works) => {
    vi.stubGlobal('isSecureContext', true)
    const writeText = vi.fn(async () => {
      if (!works) throw new Error('denied')
    })
    vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText } })
    document.execCommand = vi.fn(() => false)
    const bubbleClick = vi.fn()
    const Host = defineComponent(
      () => () => h('div', { onClick: bubbleClick }, [h(CodeBlock, { code: 'a\n  b', lang: 'x' })]),
    )
    const wrapper = mount(Host, { global })
    const button = wrapper.get('button')
    expect(button.attributes('aria-label')).toBe('Copy code')
    expect(button.attributes('title')).toBe('Copy code')
    await button.trigger('click')
    await vi.waitFor(() => expect(writeText).toHaveBeenCalledWith('a\n  b'))
    await vi.waitFor(() => expect(document.execCommand).toHaveBeenCalledTimes(works ? 0 : 1))
    await vi.waitFor(() => expect(useSnackbar().visible.value).toBe(works))
    if (works) expect(useSnackbar().message.value).toBe('Copied to clipboard')
    await wrapper.get('pre').trigger('click')
    expect(bubbleClick).not.toHaveBeenCalled()
  })
})

describe('MarkdownBlock', () => {
  const source = [
    '## Plan <script>alert(1)</script>',
    '- **ship** it',
    '- read [the docs](docs.example.com)',
    '',
    '1. one',
    '> quoted `code`',
    '***',
    '[bad](javascript:alert(1)) and ~~old~~',
  ].join('\n')

  it('builds elements from the parse, never HTML from the text', () => {
    const wrapper = mount(MarkdownBlock, { props: { source }, global })
    expect(wrapper.find('h2').text()).toBe('Plan <script>alert(1)</script>')
    expect(wrapper.find('script').exists()).toBe(false)
    expect(wrapper.findAll('ul > li').map((li) => li.text())).toEqual(['ship it', 'read the docs'])
    expect(wrapper.find('ul .md-bold').text()).toBe('ship')
    expect(wrapper.findAll('ol > li').map((li) => li.text())).toEqual(['one'])
    expect(wrapper.find('blockquote code').text()).toBe('code')
    expect(wrapper.find('hr').exists()).toBe(true)
    expect(wrapper.find('p').text()).toBe('[bad](javascript:alert(1)) and old')
    expect(wrapper.find('p .md-strike').text()).toBe('old')
    const links = wrapper.findAll('a')
    expect(links.map((a) => a.attributes('href'))).toEqual(['https://docs.example.com'])
    expect(links[0].attributes('rel')).toBe('noopener noreferrer')
    expect(links[0].attributes('target')).toBe('_blank')
  })

  it('opens links through the external opener instead of navigating', async () => {
    const wrapper = mount(MarkdownBlock, { props: { source: 'see [x](https://a.io/y)' }, global })
    const event = new MouseEvent('click', { bubbles: true, cancelable: true })
    wrapper.get('a').element.dispatchEvent(event)
    expect(event.defaultPrevented).toBe(true)
    expect(openExternalUrl).toHaveBeenCalledWith('https://a.io/y')
  })
})

import { afterEach, describe, expect, it } from 'vitest'
import { nextTick } from 'vue'
import { mountKit, setWideLayout } from '../../ui/__tests__/kit'
import PhoneInput from '../PhoneInput.vue'

afterEach(() => {
  document.body.innerHTML = ''
})

function mountPhone(modelValue: string) {
  setWideLayout(true)
  return mountKit(PhoneInput, { props: { modelValue } })
}

describe('PhoneInput', () => {
  it.each([
    ['+85512345678', 'KH (+855)', '12345678'],
    ['+856020123456', 'LA (+856)', '20123456'],
    ['+12025550123', 'US (+1)', '2025550123'],
    ['004412345678', 'KH (+855)', '4412345678'], // unknown code: whole value, zeros dropped
    ['', 'KH (+855)', ''],
  ])('splits %j into %s and %s', (value, label, digits) => {
    const wrapper = mountPhone(value)
    expect(wrapper.find('button').text()).toContain(label)
    expect((wrapper.find('input').element as HTMLInputElement).value).toBe(digits)
  })

  it('keeps digits only, drops leading zeros, and emits the full number; a new code emits at once', async () => {
    const wrapper = mountPhone('')
    await wrapper.find('input').setValue('0 12-34a5678')
    expect(wrapper.emitted('update:modelValue')?.at(-1)).toEqual(['+85512345678'])
    await wrapper.find('button').trigger('click')
    await nextTick()
    const thai = [...document.querySelectorAll<HTMLButtonElement>('[role="menuitem"]')].find((b) =>
      b.textContent?.includes('Thailand'),
    )
    thai!.click()
    await nextTick()
    expect(wrapper.emitted('update:modelValue')?.at(-1)).toEqual(['+6612345678'])
    wrapper.unmount()
  })
})

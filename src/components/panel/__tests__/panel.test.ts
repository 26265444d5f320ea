import { enableAutoUnmount } from '@vue/test-utils'
import { afterEach, describe, expect, it } from 'vitest'
import { computed, defineComponent, h, provide, ref } from 'vue'
import { Trash2 } from 'lucide-vue-next'
import { mountKit } from '@/components/ui/__tests__/kit'
import AppHeader from '../AppHeader.vue'
import SettingsRow from '../SettingsRow.vue'
import SettingsSection from '../SettingsSection.vue'
import { paneBacksOntoMenu } from '../paneBacksOntoMenu'

enableAutoUnmount(afterEach)

describe('AppHeader', () => {
  it.each([
    ['a pane on its own', false, true],
    ['a pane beside its menu', true, false],
  ])('%s: back button shown %s', async (_, besideMenu, shown) => {
    const Host = defineComponent(() => {
      provide(
        paneBacksOntoMenu,
        computed(() => besideMenu),
      )
      return () => h(AppHeader, { title: 'Devices' }, { action: () => h('button', 'Add') })
    })
    const wrapper = mountKit(Host)
    const back = wrapper.find('button[aria-label="Back"]')
    expect(back.exists()).toBe(shown)
    expect(wrapper.find('h1').text()).toBe('Devices')
    if (shown) {
      await back.trigger('click')
      expect(wrapper.findComponent(AppHeader).emitted('back')).toHaveLength(1)
    }
  })
})

describe('SettingsRow in a SettingsSection', () => {
  it('shows what it is given and reports clicks unless disabled', async () => {
    const disabled = ref(false)
    const Host = defineComponent(
      () => () =>
        h(SettingsSection, { title: 'Danger zone' }, () =>
          h(SettingsRow, {
            icon: Trash2,
            title: 'Delete',
            subtitle: 'Forever',
            trailing: '3',
            danger: true,
            selected: true,
            disabled: disabled.value,
          }),
        ),
    )
    const wrapper = mountKit(Host)
    const row = wrapper.find('button')
    expect(wrapper.find('h2').text()).toBe('Danger zone')
    expect(row.text()).toContain('Delete')
    expect(row.text()).toContain('Forever')
    expect(row.attributes('aria-current')).toBe('page')
    await row.trigger('click')
    expect(wrapper.findComponent(SettingsRow).emitted('click')).toHaveLength(1)
    disabled.value = true
    await wrapper.vm.$nextTick()
    expect(row.attributes('disabled')).toBeDefined()
  })
})

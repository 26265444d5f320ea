import { describe, expect, it } from 'vitest'
import { defineComponent, h, nextTick } from 'vue'
import { mountMessage } from '@/components/message/__tests__/mountMessage'
import { useVoiceErrorNotices } from '@/composables/voiceErrorNotices'
import { useChatVoiceStore } from '@/stores/chatVoice'
import { useSnackbarStore } from '@/stores/snackbar'

const Screen = defineComponent({
  setup() {
    useVoiceErrorNotices()
    return () => h('div')
  },
})
// A conversation with its thread open: two screens watch the one recorder.
const TwoScreens = { render: () => h('div', [h(Screen), h(Screen)]) }

describe('recorder error notices', () => {
  it('shows each error once with the text of its code, also watched by two screens', async () => {
    const w = mountMessage(TwoScreens)
    const voice = useChatVoiceStore()
    const shown: string[] = []
    useSnackbarStore().$onAction(({ name, args }) => {
      if (name === 'notify') shown.push(args[0] as string)
    })
    const cases = [
      ['permission-denied', 'Microphone access is required for voice messages'],
      ['busy', 'Unable to record audio.'],
      ['too-short', 'Hold to record a voice message'],
      ['offline', 'You are offline. Voice messages cannot be queued.'],
      ['something-new', 'Unable to record audio.'],
    ] as const
    let nonce = 0
    for (const [code] of cases) {
      voice.lastError = { code: code as never, nonce: ++nonce }
      await nextTick()
    }
    expect(shown).toEqual(cases.map(([, text]) => text))
    w.unmount()
  })
})

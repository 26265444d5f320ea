// The call screens over the call store's state: the layout per participant count
// and phase, the pill's drag rule, each error shown once, and the channel banner.
import { enableAutoUnmount, flushPromises } from '@vue/test-utils'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h } from 'vue'
import { mountKit } from '@/components/ui/__tests__/kit'
import { createAppI18n } from '@/locales'
import type { CallParticipant } from '@/services/callRoom'
import { useCallStore, type CallPhase } from '@/stores/call'
import { useChannelsStore } from '@/stores/channels'
import { useSnackbarStore } from '@/stores/snackbar'
import { useWorkspacesStore } from '@/stores/workspaces'
import type { Call } from '@/types/call'
import CallOverlay from '../CallOverlay.vue'
import CallPill from '../CallPill.vue'
import ChannelCallBanner from '../ChannelCallBanner.vue'
import { callStatusText, gridLayout, overlayLayout } from '../callView'

enableAutoUnmount(afterEach)

const i18n = () => createAppI18n('en')

function person(id: string, extra: Partial<CallParticipant> = {}): CallParticipant {
  return {
    identity: `${id}:dev`,
    userId: id,
    name: id,
    isLocal: id === 'me',
    micEnabled: true,
    cameraEnabled: false,
    speaking: false,
    quality: 2,
    videoTrack: null,
    ...extra,
  }
}
const crowd = (n: number) => [person('me'), ...Array.from({ length: n - 1 }, (_, i) => person(`u${i}`))]
const video = { attach: vi.fn(), detach: vi.fn() }

function liveCall(extra: Partial<Call> = {}): Call {
  return {
    id: 'call1',
    team_id: 't1',
    channel_id: 'c1',
    is_group: true,
    kind: 'audio',
    state: 'active',
    caller_id: 'u0',
    callee_id: null,
    participants: [],
    participant_ids: ['u0', 'ghost', 'u1', 'u2', 'u3'],
    ...extra,
  } as Call
}

describe('layout', () => {
  it.each([
    [1, 1, 1],
    [2, 1, 2],
    [3, 2, 2],
    [4, 2, 2],
    [5, 3, 3],
    [9, 3, 3],
    [10, 4, 4],
    [30, 4, 4],
  ])('%i participants: %i columns by %i rows', (count, columns, rows) => {
    expect(gridLayout(count)).toEqual({ columns, rows })
  })

  it.each<[string, CallPhase, boolean, CallParticipant[], string, boolean]>([
    ['group, connecting', 'connecting', true, crowd(2), 'grid', false],
    ['group, ended', 'ended', true, crowd(2), 'centred', false],
    [
      'one-to-one video',
      'active',
      false,
      [person('me', { videoTrack: video }), person('u0', { videoTrack: video })],
      'remote-video',
      true,
    ],
    [
      'one-to-one, remote camera off',
      'active',
      false,
      [person('me', { videoTrack: video }), person('u0')],
      'centred',
      true,
    ],
    [
      'one-to-one video still ringing',
      'outgoing',
      false,
      [person('me'), person('u0', { videoTrack: video })],
      'centred',
      false,
    ],
  ])('%s', (_, phase, group, list, main, selfView) => {
    const layout = overlayLayout(phase, group, list)
    expect([layout.main, layout.self !== null]).toEqual([main, selfView])
  })

  it('the status line follows the phase', () => {
    const t = i18n().global.t as never
    const call = liveCall({ is_group: false, kind: 'video', caller_id: 'u0' })
    expect(
      (['outgoing', 'incoming', 'connecting', 'active', 'reconnecting'] as const).map((p) =>
        callStatusText(p, call, 65, t, 'me'),
      ),
    ).toEqual(['Calling…', 'Incoming video call', 'Connecting…', '1:05', 'Reconnecting…'])
  })

  it('a group call with five shows a three-by-three grid with a tile each', async () => {
    const wrapper = mountKit(CallOverlay, {}, i18n())
    const call = useCallStore()
    call.phase = 'active'
    call.call = liveCall()
    call.participants = crowd(5)
    await flushPromises()
    const grid = wrapper.find('.grid')
    expect(grid.attributes('style')).toContain('repeat(3, 1fr)')
    expect(grid.findAll('[data-identity]')).toHaveLength(5)
    expect(wrapper.text()).toContain('You')
  })
})

describe('pill', () => {
  it.each([
    [4, true],
    [20, false],
  ])('dragged by %i px, the click restores the call: %s', async (distance, restores) => {
    const wrapper = mountKit(CallPill, {}, i18n())
    const call = useCallStore()
    call.minimized = true
    const pill = wrapper.get('button')
    await pill.trigger('pointerdown', { clientX: 100, clientY: 100, pointerId: 1 })
    await pill.trigger('pointermove', { clientX: 100 + distance, clientY: 100, pointerId: 1 })
    await pill.trigger('pointerup', { pointerId: 1 })
    await pill.trigger('click')
    expect(call.minimized).toBe(!restores)
    expect(pill.attributes('style')).toContain(restores ? 'translate(0px, 0px)' : 'translate(20px, 0px)')
    // The swallowed click was only the drag's own: the next one restores.
    await pill.trigger('click')
    expect(call.minimized).toBe(false)
  })
})

describe('errors', () => {
  it('each new error shows once: a key translated, a text unchanged', async () => {
    mountKit(CallOverlay, {}, i18n())
    const call = useCallStore()
    const shown: unknown[][] = []
    useSnackbarStore().$onAction(({ name, args }) => void (name === 'notify' && shown.push(args.slice(0, 2))))
    call.error = { message: 'calls.cameraFailed' }
    await flushPromises()
    call.phase = 'connecting'
    await flushPromises()
    call.error = { message: 'the service broke' }
    await flushPromises()
    call.error = { message: 'calls.cameraFailed' }
    await flushPromises()
    expect(shown).toEqual([
      ["Couldn't open the camera", 'error'],
      ['the service broke', 'error'],
      ["Couldn't open the camera", 'error'],
    ])
  })
})

describe('banner', () => {
  function mountBanner(callable: boolean) {
    const wrapper = mountKit(ChannelCallBanner, { props: { channelId: 'c1', callable } }, i18n())
    const channels = useChannelsStore()
    channels.membersByChannel = {
      c1: ['u0', 'u1', 'u2', 'u3'].map((id) => ({
        user_id: id,
        display_name: `Name ${id}`,
        phone: '',
        avatar_url: null,
        role: 'member' as const,
      })),
    }
    const call = useCallStore()
    call.liveCalls = new Map([['c1', liveCall()]])
    return { wrapper, call }
  }

  it('shows three member faces and the count, and hides while the user is in that call', async () => {
    const { wrapper, call } = mountBanner(true)
    await flushPromises()
    expect(wrapper.text()).toContain('Call in progress · 5 people')
    expect(wrapper.findAll('.faces > *')).toHaveLength(3)
    call.phase = 'active'
    call.call = liveCall()
    await flushPromises()
    expect(wrapper.find('[role="status"]').exists()).toBe(false)
    call.phase = 'idle'
    call.call = null
    await flushPromises()
    expect(wrapper.find('[role="status"]').exists()).toBe(true)
  })

  it.each([
    [true, 1],
    [false, 0],
  ])('callable %s: join buttons %i', async (callable, buttons) => {
    const { wrapper } = mountBanner(callable)
    await flushPromises()
    expect(wrapper.findAll('button').filter((b) => b.text() === 'Join')).toHaveLength(buttons)
  })

  it('joining another call during a call asks to switch; cancel reads "Cancel" and keeps the call', async () => {
    const both = defineComponent(() => () => [
      h(ChannelCallBanner, { channelId: 'c1', callable: true }),
      h(CallOverlay),
    ])
    const wrapper = mountKit(both, {}, i18n())
    useWorkspacesStore().currentId = 't1'
    const call = useCallStore()
    call.liveCalls = new Map([['c1', liveCall()]])
    call.phase = 'active'
    call.call = liveCall({ id: 'other', channel_id: 'c2' })
    await flushPromises()
    await wrapper.get('[role="status"] button').trigger('click')
    await flushPromises()
    const dialog = document.querySelector('[role="alertdialog"]') as HTMLElement
    expect(dialog.textContent).toContain('Leave your current call?')
    const cancel = [...dialog.querySelectorAll('button')].find((b) => b.textContent?.trim() === 'Cancel')
    cancel?.click()
    await flushPromises()
    expect([call.switchTo, call.phase, call.call?.id]).toEqual([null, 'active', 'other'])
  })
})

// What the home and direct lists do with their rows' actions: pin, move within
// the pinned ones, reorder by drag and hide. The store changes at once and rolls
// back on failure; the failure shows in the snackbar.
import { computed, ref, type Ref } from 'vue'
import { useSnackbar } from '@/composables/snackbar'
import { useChannelsStore } from '@/stores/channels'
import { useWorkspacesStore } from '@/stores/workspaces'
import type { Channel } from '@/types/channel'
import { movePinnedChannel } from '@/utils/channelOrder'
import { useErrorText } from './errorText'

export function usePinnedListActions(pinned: Readonly<Ref<readonly Channel[]>>) {
  const { caughtText } = useErrorText()
  const { notify } = useSnackbar()
  const channels = useChannelsStore()
  const workspaces = useWorkspacesStore()

  /** The channel whose action sheet is open. */
  const sheetChannel = ref<Channel | null>(null)
  const sheetOpen = ref(false)
  const pinnedIds = computed(() => pinned.value.map((c) => c.id))
  const sheetPinnedIndex = computed(() => (sheetChannel.value ? pinnedIds.value.indexOf(sheetChannel.value.id) : -1))

  function openSheet(id: string): void {
    const channel = channels.byId(id)
    if (!channel) return
    sheetChannel.value = channel
    sheetOpen.value = true
  }

  function closeSheet(): void {
    sheetOpen.value = false
  }

  async function run(work: (teamId: string) => Promise<unknown>): Promise<void> {
    const teamId = workspaces.currentId
    if (!teamId) return
    try {
      await work(teamId)
    } catch (e) {
      notify(caughtText(e), 'error')
    }
  }

  function togglePin(channel: Channel): Promise<void> {
    closeSheet()
    return run((team) => channels.setPinned(team, channel.id, channel.pinned_at === null))
  }

  function move(delta: -1 | 1): Promise<void> {
    closeSheet()
    const channel = sheetChannel.value
    const order = channel ? movePinnedChannel(pinnedIds.value, channel.id, delta) : null
    if (!order) return Promise.resolve()
    return run((team) => channels.reorderPinned(team, order))
  }

  function reorder(ids: string[]): Promise<void> {
    return run((team) => channels.reorderPinned(team, ids))
  }

  function setHidden(channel: Channel, hidden: boolean, after?: () => void): Promise<void> {
    closeSheet()
    return run(async (team) => {
      await channels.setDirectHidden(team, channel.id, hidden)
      after?.()
    })
  }

  return { sheetChannel, sheetOpen, sheetPinnedIndex, openSheet, closeSheet, togglePin, move, reorder, setHidden }
}

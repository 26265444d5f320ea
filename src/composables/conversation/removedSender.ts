// Opening a person from the timeline: the team's roster first, then, for
// someone who has left the team, a profile made from their loaded messages.
import { useI18n } from 'vue-i18n'
import { useSnackbar } from '@/composables/snackbar'
import type { TeamMember } from '@/types/team'
import type { Message } from '@/types/message'
import type { useTeamRoster } from './roster'

export function findRemovedSender(userId: string, messages: readonly Message[]): TeamMember | null {
  const m = messages.find((x) => x.sender_id === userId && x.sender_is_active === false)
  if (!m) return null
  return {
    id: userId,
    display_name: m.sender_name ?? '',
    phone: '',
    role: 'member',
    is_active: false,
    avatar_url: null,
  }
}

/** Finds the person and hands them to `show`; says so when nobody can be shown. */
export function usePersonOpener(
  roster: ReturnType<typeof useTeamRoster>,
  messages: () => readonly Message[],
  show: (person: TeamMember) => void,
) {
  const { t } = useI18n()
  const snackbar = useSnackbar()

  async function openPerson(userId: string): Promise<void> {
    if (!userId) return
    if (!roster.find(userId)) await roster.load().catch(() => undefined)
    const person = roster.find(userId) ?? findRemovedSender(userId, messages())
    if (person) show(person)
    else snackbar.notify(t('chat.memberUnavailable'))
  }

  return { openPerson }
}

// A profile for someone who has left the team, made from their loaded messages.
import type { TeamMember } from '@/types/team'
import type { Message } from '@/types/message'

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

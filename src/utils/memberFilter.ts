// The people search of the member lists: name or phone contains the query; names
// that start with it first, then names that contain it, then phone matches.
export interface FilterableMember {
  display_name: string
  phone?: string | null
}

export function filterMembers<T extends FilterableMember>(members: readonly T[], query: string): T[] {
  const q = query.trim().toLowerCase()
  if (q === '') return members.slice()
  const ranked: { member: T; rank: number; index: number }[] = []
  members.forEach((member, index) => {
    const name = member.display_name.toLowerCase()
    const rank = name.startsWith(q) ? 0 : name.includes(q) ? 1 : (member.phone ?? '').toLowerCase().includes(q) ? 2 : -1
    if (rank >= 0) ranked.push({ member, rank, index })
  })
  return ranked.sort((a, b) => a.rank - b.rank || a.index - b.index).map((r) => r.member)
}

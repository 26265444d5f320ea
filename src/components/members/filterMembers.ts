// The members matching a search text: by name or phone, names that start with it first.

interface Searchable {
  display_name: string
  phone?: string | null
}

export function filterMembers<T extends Searchable>(members: readonly T[], query: string): T[] {
  const q = query.trim().toLowerCase()
  if (!q) return [...members]
  const rank = (m: T): number => {
    const name = m.display_name.toLowerCase()
    if (name.startsWith(q)) return 0
    if (name.includes(q)) return 1
    return (m.phone ?? '').toLowerCase().includes(q) ? 2 : -1
  }
  return members
    .map((m) => ({ m, r: rank(m) }))
    .filter((x) => x.r >= 0)
    .sort((a, b) => a.r - b.r)
    .map((x) => x.m)
}

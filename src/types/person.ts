/** The compact user record inside channels, calls, comments and notifications. */
export interface Person {
  id: string
  display_name: string
  avatar_url: string | null
  /** False for users removed from the team. */
  is_active?: boolean | null
}

/** The signed-in user as the sign-in answer and the stored "user" key carry it. */
export interface SessionUser {
  id: string
  display_name: string
  avatar_url: string | null
  phone: string
  role: string
  is_active: boolean
  team_id: string | null
}

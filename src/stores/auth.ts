// The signed-in session (placeholder until the sign-in area lands).
import { defineStore } from 'pinia'
import { ref } from 'vue'
import type { SessionUser } from '../services/authApi'

export const useAuthStore = defineStore('auth', () => {
  const token = ref<string | null>(null)
  const refreshToken = ref<string | null>(null)
  const user = ref<SessionUser | null>(null)
  const loaded = ref(false)
  return { token, refreshToken, user, loaded }
})

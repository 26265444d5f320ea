// The signed-in user, as the stores of the current team see it. The auth store
// owns signing in and out and writes the user here; the team stores below it read
// it from here, so that none of them has to import the store that resets them.
import { defineStore } from 'pinia'
import { shallowRef } from 'vue'
import type { SessionUser } from '@/services/authApi'

export const useSessionStore = defineStore('session', () => {
  const user = shallowRef<SessionUser | null>(null)

  function setUser(next: SessionUser | null): void {
    user.value = next
  }

  /** The signed-in user's id, or "" when nobody is signed in. */
  function userId(): string {
    return user.value?.id ?? ''
  }

  return { user, setUser, userId }
})

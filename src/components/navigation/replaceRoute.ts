import type { Router } from 'vue-router'

/** Leaves a stack for its page: replaces the address unless it is already there; a failure is ignored. */
export function replaceUnlessCurrent(router: Router, path: string): void {
  if (router.currentRoute.value.fullPath === path) return
  router.replace(path).catch(() => undefined)
}

/** Adds the listener to the list; the returned function takes it out again. */
export function addListener<T>(list: T[], listener: T): () => void {
  list.push(listener)
  return () => {
    const i = list.indexOf(listener)
    if (i >= 0) list.splice(i, 1)
  }
}

/**
 * Calls every listener with the value, each guarded so that one that throws is
 * reported and the others still run. Iterates over a copy, so a listener may
 * unsubscribe while it is called.
 */
export function callEach<T>(
  listeners: Iterable<(value: T) => void>,
  value: T,
  onError: (error: unknown) => void,
): void {
  for (const listener of [...listeners]) {
    try {
      listener(value)
    } catch (e) {
      onError(e)
    }
  }
}

// Per-message records that the timeline asks about for every row it draws
// (upload percents, translation states) while only a few messages ever hold a
// value. A reactive object or map of Vue's remembers every key ever read on it,
// present or not, for as long as it lives: over a session, an entry for every
// message ever drawn. These keep one reactive cell per key that holds a value,
// and one shared cell that every read of an absent key (and of the key list)
// watches, changed whenever a key comes or goes.
import { markRaw, ref, type Ref } from 'vue'

export class SparseMap<V> {
  private readonly cells = new Map<string, Ref<V | undefined>>()
  private readonly shape = ref(0)

  constructor() {
    // Held by a store, it must not be wrapped in a reactive proxy that would track each key again.
    markRaw(this)
  }

  get(key: string): V | undefined {
    const cell = this.cells.get(key)
    if (cell) return cell.value
    void this.shape.value
    return undefined
  }

  has(key: string): boolean {
    return this.get(key) !== undefined
  }

  set(key: string, value: V): this {
    const cell = this.cells.get(key)
    if (cell) cell.value = value
    else {
      this.cells.set(key, ref(value) as Ref<V | undefined>)
      this.shape.value++
    }
    return this
  }

  delete(key: string): boolean {
    const cell = this.cells.get(key)
    if (!cell) return false
    this.cells.delete(key)
    // Readers of the key watched its cell: they read it again and find it absent.
    cell.value = undefined
    this.shape.value++
    return true
  }

  clear(): void {
    for (const key of [...this.cells.keys()]) this.delete(key)
  }

  keys(): string[] {
    void this.shape.value
    return [...this.cells.keys()]
  }

  get size(): number {
    void this.shape.value
    return this.cells.size
  }
}

/** A `SparseMap` with the face of a plain record (`r[id]`, `r[id] = v`, `delete r[id]`, `Object.keys(r)`). */
export function sparseRecord<V>(): Record<string, V> {
  const map = new SparseMap<V>()
  const own = (key: string | symbol): key is string => typeof key === 'string' && !key.startsWith('__v_')
  const target: Record<string, V> = {}
  const record = new Proxy(target, {
    get: (t, key) => (own(key) && !(key in t) ? map.get(key) : Reflect.get(t, key)),
    set: (t, key, value: V) => (own(key) ? (map.set(key, value), true) : Reflect.set(t, key, value)),
    deleteProperty: (t, key) => (own(key) ? (map.delete(key), true) : Reflect.deleteProperty(t, key)),
    has: (t, key) => (own(key) && map.has(key)) || Reflect.has(t, key),
    ownKeys: (t) => [...map.keys(), ...Reflect.ownKeys(t)],
    getOwnPropertyDescriptor: (t, key) => {
      if (!own(key) || !map.has(key)) return Reflect.getOwnPropertyDescriptor(t, key)
      return { value: map.get(key), writable: true, enumerable: true, configurable: true }
    },
  })
  return markRaw(record)
}

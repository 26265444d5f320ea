import { describe, expect, it } from 'vitest'
import { computed, reactive } from 'vue'
import { SparseMap, sparseRecord } from '../sparse'

describe('per-message records that few messages fill', () => {
  it('a reader follows its key coming, changing in depth and going', () => {
    const map = new SparseMap<{ stage: string }>()
    const record = sparseRecord<number[]>()
    const seen = computed(() => [map.get('m1')?.stage, record.m1?.[1], map.has('m2'), 'm1' in record])
    expect(seen.value).toEqual([undefined, undefined, false, false])
    map.set('m1', { stage: 'translating' })
    record.m1 = [0, 10]
    expect(seen.value).toEqual(['translating', 10, false, true])
    map.get('m1')!.stage = 'ready'
    record.m1[1] = 60
    expect(seen.value).toEqual(['ready', 60, false, true])
    map.delete('m1')
    delete record.m1
    map.set('m2', { stage: 'ready' })
    expect(seen.value).toEqual([undefined, undefined, true, false])
  })

  it('reads like a plain record and map, and stays itself inside a store', () => {
    const record = sparseRecord<number>()
    record.a = 1
    record.b = 2
    delete record.a
    expect(record).toEqual({ b: 2 })
    expect(Object.keys(record)).toEqual(['b'])
    const map = new SparseMap<number>().set('x', 1).set('y', 2)
    map.clear()
    expect([map.size, map.keys()]).toEqual([0, []])
    const store = reactive({ record, map })
    expect(store.record).toBe(record)
    expect(store.map).toBe(map)
  })

  it('a reader of an absent key runs again when a key comes, not when another key changes', () => {
    const map = new SparseMap<number>()
    let runs = 0
    const counted = computed(() => (runs++, map.get('m5')))
    void counted.value
    map.set('m7', 1)
    void counted.value
    map.set('m7', 2)
    void counted.value
    expect(runs).toBe(2)
  })
})

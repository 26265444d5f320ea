import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import type { FileListEntry, Folder } from '@/types/files'
import { openCachePage, msg, type CachePage } from '@/data/__tests__/harness'

function entry(seq: number, extra: Partial<FileListEntry> = {}): FileListEntry {
  return {
    id: `f${seq}`,
    message_id: `m${seq}`,
    position: 0,
    seq,
    sender_id: 'u2',
    sender_name: 'Lead',
    file_name: `file${seq}.pdf`,
    file_size: 100,
    file_mime_type: 'application/pdf',
    file_url: `https://media/f${seq}.pdf`,
    created_at: 't',
    ...extra,
  }
}

function folder(id: string, name: string): Folder {
  return { id, team_id: 't1', channel_id: 'c1', name, file_count: 0, created_at: 'a', updated_at: 'b' }
}

describe('file list cache', () => {
  let page: CachePage
  beforeEach(async () => {
    page = await openCachePage()
  })
  afterEach(() => page.dispose())

  const ids = async (folderId?: string | null) =>
    (await page.files.readCachedFileList('c1', folderId === undefined ? {} : { folderId })).files.map((f) => f.id)

  it('an album in a folder lists each file there and counts once', async () => {
    await page.files.replaceCachedFolders('c1', [folder('X', 'Xrays'), folder('A', 'Archive')])
    const album = [0, 1].map((position) =>
      entry(10, { id: `a${position}`, message_id: 'album', position, folder_id: 'X' }),
    )
    await page.files.cacheFileEntries('c1', [...album, entry(11)])
    expect(await ids('X')).toEqual(['a0', 'a1'])
    expect(await ids(null)).toEqual(['f11'])
    const listing = await page.files.readCachedFolders('c1')
    expect(listing.folders.map((f) => [f.name, f.file_count])).toEqual([
      ['Archive', 0],
      ['Xrays', 1],
    ])
    expect(listing.unorganized_count).toBe(1)
  })

  it('a file message not yet in file_meta is listed with position 0, and once when it is', async () => {
    await page.messages.cacheMessages('c1', [msg(5, { file_url: 'https://media/x.png', file_name: 'x.png' }), msg(6)])
    expect((await page.files.readCachedFileList('c1')).files).toEqual([
      expect.objectContaining({ id: 'm5', message_id: 'm5', position: 0, file_name: 'x.png' }),
    ])
    await page.files.cacheFileEntries('c1', [entry(5, { id: 'f5' })])
    expect(await ids()).toEqual(['f5'])
    expect((await page.files.readCachedFolders('c1')).unorganized_count).toBe(1)
  })

  it('a deleted folder makes its files unorganised', async () => {
    await page.files.replaceCachedFolders('c1', [folder('X', 'Xrays')])
    await page.files.cacheFileEntries('c1', [entry(1, { folder_id: 'X' }), entry(2)])
    await page.files.dropCachedFolder('c1', 'X')
    expect(await ids(null)).toEqual(['f2', 'f1'])
    expect(await page.files.readCachedFolders('c1')).toEqual({ folders: [], unorganized_count: 2 })
  })

  it('a page over 100..150 removes what it lacks within that range only', async () => {
    await page.files.cacheFileEntries('c1', [entry(90), entry(120), entry(160)])
    await page.messages.cacheMessages('c1', [msg(121, { file_url: 'https://media/gone.png' }), msg(122)])
    await page.files.replaceCachedFileRange('c1', [entry(100), entry(150)])
    expect(await ids()).toEqual(['f160', 'f150', 'f100', 'f90'])
    expect((await page.messages.readCachedChannel('c1')).messages.map((m) => m.seq)).toEqual([122])
  })

  it('keeps the 1000 newest file rows and forgets mappings of messages left without files', async () => {
    await page.files.cacheFileEntries(
      'c1',
      Array.from({ length: 1010 }, (_, i) => entry(i + 1)),
    )
    const db = page.db()
    expect(db.prepare('SELECT COUNT(*) AS n, MIN(seq) AS low FROM file_meta').get()).toEqual({ n: 1000, low: 11 })
    expect(db.prepare("SELECT COUNT(*) AS n FROM message_folder WHERE message_id = 'm10'").get()).toEqual({ n: 0 })
    expect(db.prepare('SELECT COUNT(*) AS n FROM message_folder').get()).toEqual({ n: 1000 })
  })

  it('a limit of 50 that finds 51 rows answers 50 and has_more; before a seq pages on', async () => {
    await page.files.cacheFileEntries(
      'c1',
      Array.from({ length: 51 }, (_, i) => entry(i + 1)),
    )
    const first = await page.files.readCachedFileList('c1', { limit: 50 })
    expect([first.files.length, first.has_more, first.files[0].seq]).toEqual([50, true, 51])
    expect(await page.files.readCachedFileList('c1', { limit: 50, beforeSeq: 2 })).toMatchObject({
      files: [{ seq: 1 }],
      has_more: false,
    })
  })

  it('moves and drops of file entries', async () => {
    await page.files.replaceCachedFolders('c1', [folder('X', 'Xrays')])
    await page.files.cacheFileEntries('c1', [entry(1), entry(2)])
    await page.files.setCachedMessageFolder('c1', 'm1', 'X')
    expect(await ids('X')).toEqual(['f1'])
    await page.files.dropCachedFileEntries('c1', ['m1', '', 'm1'])
    expect(await ids()).toEqual(['f2'])
  })
})

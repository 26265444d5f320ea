import { describe, expect, it } from 'vitest'
import type { Message } from '@/types/message'
import {
  canPreviewFile,
  fileTapAction,
  formatFileTypeAndSize,
  getExtensionForMime,
  getFileKind,
  getImageExtension,
  getMessageAttachments,
  getPreviewKind,
  matchesFileFilter,
  replaceFileExtension,
  splitFileName,
} from '../files'

const base: Message = { id: 'm', channel_id: 'c', sender_id: 's', created_at: '' }

describe('attachments of a message', () => {
  it('mirrors the single file when the album is empty, with defaults', () => {
    expect(getMessageAttachments({ ...base, file_url: 'https://m/a', attachments: [] })).toEqual([
      {
        id: 'mirror:https://m/a',
        position: 0,
        url: 'https://m/a',
        name: 'file',
        size: 0,
        mime_type: 'application/octet-stream',
        thumbnail_url: null,
        width: null,
        height: null,
        blur_hash: null,
      },
    ])
  })
  it('takes the album and ignores file_url; nothing for no file or no message', () => {
    const two = [1, 2].map((n) => ({
      id: `a${n}`,
      position: n,
      url: `u${n}`,
      name: 'n',
      size: 1,
      mime_type: 'image/png',
    }))
    expect(getMessageAttachments({ ...base, file_url: 'https://m/a', attachments: two })).toBe(two)
    expect(getMessageAttachments(base)).toEqual([])
    expect(getMessageAttachments(null)).toEqual([])
  })
})

describe('file names and kinds', () => {
  it.each([
    ['.env', { stem: '.env', ext: '' }],
    ['archive.tar.gz', { stem: 'archive.tar', ext: '.gz' }],
    ['report.final-v2', { stem: 'report.final-v2', ext: '' }],
    ['photo.JPEG', { stem: 'photo', ext: '.JPEG' }],
    ['x.abcdefghi', { stem: 'x.abcdefghi', ext: '' }],
  ])('splitFileName(%s)', (name, expected) => {
    expect(splitFileName(name)).toEqual(expected)
  })

  it.each([
    ['audio/mp4; codecs="mp4a.40.2"', 'm4a'],
    [' Image/JPEG ', 'jpg'],
    ['video/quicktime', 'mov'],
    ['application/pdf', 'pdf'],
    ['application/x-zip-compressed', ''],
    ['', ''],
  ])('getExtensionForMime(%s) = %s', (mime, ext) => {
    expect(getExtensionForMime(mime)).toBe(ext)
  })

  it.each([
    ['clip.webm', 'video/quicktime', 'clip.mov'],
    ['clip', 'video/mp4', 'clip.mp4'],
    ['.hidden', 'image/png', '.hidden.png'],
    ['keep.bin', 'application/x-zip-compressed', 'keep.bin'],
  ])('replaceFileExtension(%s, %s)', (name, mime, expected) => {
    expect(replaceFileExtension(name, mime)).toBe(expected)
  })

  it.each([
    ['image/webp', 'image', 'image', 'open-file'],
    ['video/mp4', 'video', 'video', 'open-file'],
    ['application/pdf', 'pdf', 'pdf', 'open-file'],
    ['text/csv', 'sheet', 'text', 'open-file'],
    ['application/vnd.ms-excel', 'sheet', 'unsupported', 'save-file'],
    ['', 'doc', 'unsupported', 'save-file'],
  ])('%s is a %s file, previewed as %s, tapped to %s', (mime, kind, preview, action) => {
    expect(getFileKind(mime)).toBe(kind)
    expect(getPreviewKind(mime, 'x')).toBe(preview)
    expect(fileTapAction(mime, 'x')).toBe(action)
  })

  it('previews by extension after the MIME tests, and only installs packages on Android', () => {
    expect(getPreviewKind('application/octet-stream', 'notes.MD')).toBe('text')
    expect(getPreviewKind('application/octet-stream', 'scan.pdf')).toBe('pdf')
    expect(canPreviewFile('application/zip', 'a.zip')).toBe(false)
    expect(fileTapAction('application/vnd.android.package-archive', 'app.apk')).toBe('save-file')
  })

  it('reads type and size, image extensions and filters', () => {
    expect(formatFileTypeAndSize('report.pdf', 1536)).toMatch(/^PDF · 1\.5 KB$/)
    expect(formatFileTypeAndSize('README', 0)).toBe('0 B')
    expect(formatFileTypeAndSize('a.zip', null)).toBe('ZIP')
    expect(getImageExtension('image/jpeg')).toBe('jpg')
    expect(getImageExtension('image/PNG')).toBe('png')
    expect(getImageExtension('image')).toBe('jpg')
    expect([
      matchesFileFilter('video/mp4', 'media'),
      matchesFileFilter('video/mp4', 'doc'),
      matchesFileFilter('x', 'all'),
    ]).toEqual([true, false, true])
  })
})

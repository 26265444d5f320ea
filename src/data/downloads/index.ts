// The download cache: files of messages kept on disk, indexed in the cache
// database, fetched through a prioritised queue and kept within a size cap.
// Imports run one way: keys and settings <- index <- maintenance <- queue <- saving.
export * from '@/data/downloads/keys'
export * from '@/data/downloads/settings'
export * from '@/data/downloads/cacheIndex'
export * from '@/data/downloads/maintenance'
export * from '@/data/downloads/downloadQueue'
export * from '@/data/downloads/saving'
export * from '@/data/downloads/playback'

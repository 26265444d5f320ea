// The download cache: files of messages kept on disk, indexed in the cache
// database, fetched through a prioritised queue and kept within a size cap.
export * from './keys'
export * from './cacheIndex'
export * from './maintenance'
export * from './downloadQueue'

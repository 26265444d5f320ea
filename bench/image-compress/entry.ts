// The picture compression as the page runs it, bundled alone for the benchmark.
import { compressImage } from '@/services/mediaCompression'

;(window as unknown as { compressImage: typeof compressImage }).compressImage = compressImage

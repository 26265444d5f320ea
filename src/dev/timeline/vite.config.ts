// The timeline page as a build of its own (development only): `npm run timeline`
// writes it to dist-timeline/. The release build never includes it.
import { fileURLToPath, URL } from 'node:url'
import { defineConfig, mergeConfig, type UserConfig, type UserConfigExport } from 'vite'
import base from '../../../vite.config'

export default defineConfig(async (env) => {
  const main = base as UserConfigExport
  const resolved = (typeof main === 'function' ? await main(env) : await main) as UserConfig
  return mergeConfig(resolved, {
    build: {
      outDir: 'dist-timeline',
      // Readable function names for CPU profiles (bench/timeline/profile.mjs).
      minify: process.env.TIMELINE_PROFILE ? false : resolved.build?.minify,
      rollupOptions: { input: fileURLToPath(new URL('./index.html', import.meta.url)) },
    },
  })
})

// The list screens' benchmark page as a build of its own (development only):
// bench/lists/run writes it to dist-lists/. The release build never includes it.
import { fileURLToPath, URL } from 'node:url'
import { defineConfig, mergeConfig, type UserConfig, type UserConfigExport } from 'vite'
import base from '../../../vite.config'

export default defineConfig(async (env) => {
  const main = base as UserConfigExport
  const resolved = (typeof main === 'function' ? await main(env) : await main) as UserConfig
  return mergeConfig(resolved, {
    build: {
      outDir: 'dist-lists',
      // bench/lists/profile.mjs keeps the functions' names readable in its profile.
      minify: process.env.LISTS_PROFILE !== '1',
      rollupOptions: { input: fileURLToPath(new URL('./index.html', import.meta.url)) },
    },
  })
})

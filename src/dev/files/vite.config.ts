// The files view's benchmark page as a build of its own (development only):
// bench/files/run writes it to dist-files/. The release build never includes it.
import { fileURLToPath, URL } from 'node:url'
import { defineConfig, mergeConfig, type UserConfig, type UserConfigExport } from 'vite'
import base from '../../../vite.config'

export default defineConfig(async (env) => {
  const main = base as UserConfigExport
  const resolved = (typeof main === 'function' ? await main(env) : await main) as UserConfig
  return mergeConfig(resolved, {
    build: { outDir: 'dist-files', rollupOptions: { input: fileURLToPath(new URL('./index.html', import.meta.url)) } },
  })
})

/// <reference types="vitest/config" />
import { readFileSync } from 'node:fs'
import { fileURLToPath, URL } from 'node:url'
import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'
import VueI18nPlugin from '@intlify/unplugin-vue-i18n/vite'

// The message tables are compiled at build time: the page's policy has no
// 'unsafe-eval', and the page then ships vue-i18n's runtime-only build. Vitest
// reads the same tables as plain texts through the full build.
const messageTables = fileURLToPath(new URL('./src/locales/{en,km,zh}.ts', import.meta.url))

const ON_DEMAND_LIBRARIES =
  /node_modules\/(pdfjs-dist|swiper|livekit-client|@livekit|@sentry|sdp-transform|webrtc-adapter|jose|loglevel|machina|typed-emitter|@bufbuild|qrcode|dijkstrajs|@tanstack|thumbhash|@capgo)\//

// The shell embeds dist/ into the executable (shell/tools), so the build must be
// deterministic: content-hashed names, no inline scripts besides the page's own
// pre-paint script, and one vendor chunk for the libraries the start needs.
// The version is written once, in package.json; CMake reads it from there for the shell.
const { version } = JSON.parse(readFileSync(new URL('./package.json', import.meta.url), 'utf8')) as {
  version: string
}

export default defineConfig({
  define: { __APP_VERSION__: JSON.stringify(version) },
  plugins: [
    vue(),
    ...(process.env.VITEST
      ? []
      : [VueI18nPlugin({ include: [messageTables], runtimeOnly: true, compositionOnly: true })]),
  ],
  resolve: {
    alias: { '@': fileURLToPath(new URL('./src', import.meta.url)) },
  },
  server: { port: 5174, strictPort: true },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    modulePreload: { polyfill: false },
    // One style sheet, loaded with the page: a chunk's own sheet would be added
    // when the chunk loads, and the engine holds painting while a sheet loads.
    cssCodeSplit: false,
    assetsInlineLimit: 0,
    rollupOptions: {
      output: {
        manualChunks(id: string) {
          // Libraries loaded only with what needs them (the PDF preview, the media
          // viewer's gallery, a call's media room, error reporting, QR codes, the
          // timeline's virtual list, image placeholders, the voice recorder) stay in chunks
          // of their own, so that starting the app does not parse them.
          if (ON_DEMAND_LIBRARIES.test(id)) return undefined
          if (id.includes('node_modules')) return 'vendor'
          // The compiled message tables, each in a file of its own so that their
          // share of the embedded front end shows in the start-up benchmark; only
          // the fallback's (English) is part of the start.
          const table = /\/src\/locales\/(en|km|zh)\.ts$/.exec(id)
          if (table) return table[1] === 'en' ? 'messages' : `messages-${table[1]}`
          return undefined
        },
        assetFileNames: (info) =>
          info.names?.some((n) => n.endsWith('.css'))
            ? 'assets/style-[hash][extname]'
            : 'assets/[name]-[hash][extname]',
      },
    },
  },
  test: {
    environment: 'happy-dom',
    include: ['src/**/*.test.ts', 'tests/unit/**/*.test.ts', 'tests/integration/**/*.test.ts'],
    // Every language's table is loaded, as the start-up does for the stored one.
    setupFiles: ['tests/unit/setup/localeTables.ts'],
    restoreMocks: true,
    // Store tests run over real SQLite and the integration tests over the real stand-in;
    // a 2-core machine running them side by side needs more than the 5 s default, and a
    // test that first navigates to a screen also transforms that screen's chunk.
    testTimeout: 60000,
    hookTimeout: 30000,
  },
})

import js from '@eslint/js'
import tseslint from 'typescript-eslint'
import pluginVue from 'eslint-plugin-vue'
import prettier from 'eslint-config-prettier'
import globals from 'globals'
import { fileURLToPath } from 'node:url'
import importX, { createNodeResolver } from 'eslint-plugin-import-x'

// The front end's layers, lowest first; boot is the root component and start-up.
const LAYERS = [
  'types',
  'utils',
  'locales',
  'services',
  'api',
  'data',
  'stores',
  'composables',
  'components',
  'views',
  'router',
]
const BOOT = ['src/main.ts', 'src/bootstrap.ts', 'src/App.vue']

function layerZones() {
  return LAYERS.map((layer, i) => ({
    target: `./src/${layer}`,
    from: [...LAYERS.slice(i + 1).map((above) => `./src/${above}`), ...BOOT.map((file) => `./${file}`), './src/dev'],
    message: `src/${layer} may import only the layers below it.`,
  }))
}

export default tseslint.config(
  {
    ignores: [
      'dist/**',
      'dist-gallery/**',
      'dist-timeline*/**',
      'dist-lists*/**',
      'dist-files/**',
      'node_modules/**',
      'build/**',
      'shell/**',
      'service/**',
      'bench/results/**',
    ],
  },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  ...pluginVue.configs['flat/recommended'],
  {
    files: ['**/*.vue'],
    languageOptions: { parserOptions: { parser: tseslint.parser } },
  },
  {
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
    rules: {
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
    },
  },
  {
    // Imports inside the front end run one way: no module may reach itself again.
    files: ['src/**/*.ts', 'src/**/*.vue'],
    plugins: { 'import-x': importX },
    // The cycle check parses imported components with the importer's options, so
    // a test that imports a component needs the script parser of components too.
    languageOptions: { parserOptions: { parser: tseslint.parser } },
    settings: {
      'import-x/extensions': ['.ts', '.js', '.vue'],
      'import-x/parsers': { '@typescript-eslint/parser': ['.ts'], 'vue-eslint-parser': ['.vue'] },
      'import-x/resolver-next': [
        createNodeResolver({
          alias: { '@': [fileURLToPath(new URL('./src', import.meta.url))] },
          extensions: ['.ts', '.js', '.vue', '.json'],
        }),
      ],
    },
    rules: { 'import-x/no-cycle': ['error', { ignoreExternal: true }] },
  },
  {
    // Imports run one way by folder as well: a layer uses only the layers below it
    // (types, utils, locales, services, api, data, stores, composables, components,
    // views, the router that assembles the views, then boot). Tests may assemble
    // the app from any layer.
    files: ['src/**/*.ts', 'src/**/*.vue'],
    ignores: ['**/__tests__/**', 'src/dev/**'],
    rules: { 'import-x/no-restricted-paths': ['error', { zones: layerZones() }] },
  },
  {
    // The UI kit's controls carry the plain names screens know them by.
    files: ['src/components/ui/*.vue', 'src/components/settings/Switch.vue'],
    rules: { 'vue/multi-word-component-names': 'off' },
  },
  {
    // The core layers name every module of src the same way, through "@/".
    files: ['src/services/**/*.ts', 'src/data/**/*.ts', 'src/types/**/*.ts', 'src/api/**/*.ts', 'src/utils/**/*.ts'],
    ignores: ['**/__tests__/**'],
    rules: {
      'no-restricted-imports': [
        'error',
        { patterns: [{ group: ['../*'], message: 'Import modules of src through "@/".' }] },
      ],
    },
  },
  prettier,
)

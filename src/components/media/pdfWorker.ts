// The only export: where pdf.js's worker script is served from, one of our own
// assets, so the page's script policy needs nothing beyond 'self'.
export { default } from 'pdfjs-dist/legacy/build/pdf.worker.min.mjs?url'

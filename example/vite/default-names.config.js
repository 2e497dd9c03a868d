import { defineConfig } from 'vite';

// The same app with Vite's default file names: a build that wpack must refuse
// (exit 2), as some of its names are longer than a web name can be.
export default defineConfig({
  esbuild: { jsx: 'automatic', jsxImportSource: 'preact' },
  build: { assetsInlineLimit: 0 },
});

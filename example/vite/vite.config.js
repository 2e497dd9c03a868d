import { defineConfig } from 'vite';

// Every path the build emits must fit the device's web names, which hold at
// most 29 characters: Vite's default names (assets/<name>-<hash>.<ext>) run
// past that for fonts and chunks, and a cut name is a file no page can reach.
// So: index.html at the root, everything else as a/<8-character hash>.<ext>
// (at most 2 + 8 + 6 characters).
export default defineConfig({
  esbuild: { jsx: 'automatic', jsxImportSource: 'preact' },
  build: {
    // Every asset is a file of its own on the device, never inlined.
    assetsInlineLimit: 0,
    rollupOptions: {
      output: {
        entryFileNames: 'a/[hash:8].js',
        chunkFileNames: 'a/[hash:8].js',
        assetFileNames: 'a/[hash:8][extname]',
      },
    },
  },
});

import { defineConfig } from 'vite';
import wpack from 'vite-plugin-wpack';

// The same app with Vite's default file names, spelled out: the plugin keeps
// names the user set, and wpack refuses this build (exit 2), as some of these
// names are longer than a web name can be.
export default defineConfig({
  esbuild: { jsx: 'automatic', jsxImportSource: 'preact' },
  build: {
    rollupOptions: {
      output: {
        entryFileNames: 'assets/[name]-[hash].js',
        chunkFileNames: 'assets/[name]-[hash].js',
        assetFileNames: 'assets/[name]-[hash][extname]',
      },
    },
  },
  plugins: [wpack({ output: 'default.c', assetsInlineLimit: 0 })],
});

import { defineConfig } from 'vite';
import wpack from 'vite-plugin-wpack';

// The one line a Vite app needs for the device: vite-plugin-wpack sets names
// that fit its web names (at most 29 characters), packs dist/ into web.c and
// checks that every page finds what it asks for. Every asset is a file of its
// own on the device, never inlined (assetsInlineLimit: 0).
export default defineConfig({
  esbuild: { jsx: 'automatic', jsxImportSource: 'preact' },
  plugins: [wpack({ output: 'web.c', assetsInlineLimit: 0 })],
});

import type { Plugin } from 'vite';

export interface WpackOptions {
  /** The C file, relative to the project's root as build.outDir is (default "web.c"). */
  output?: string;
  /** The wpack program (default: the environment variable WPACK, else wpack on PATH). */
  wpack?: string;
  /** Check with `wpack-serve --check` that every page finds what it asks for (default true). */
  check?: boolean;
  /** Accept what pages load from outside the device (`--allow-external`). */
  allowExternal?: boolean;
  /** Fail when the site's bytes together exceed this (`--max-bytes`). */
  maxBytes?: number;
  /** Names the device's own program answers (`--dynamic`, `*` within a name, `**` across "/"). */
  dynamic?: string[];
  /** Sets Vite's build.assetsInlineLimit (left alone unless given). */
  assetsInlineLimit?: number;
}

/** The output names the plugin sets unless the user set their own. */
export declare const shortNames: Readonly<{
  entryFileNames: string;
  chunkFileNames: string;
  assetFileNames: string;
}>;

export default function wpack(options?: WpackOptions): Plugin;

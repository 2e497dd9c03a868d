// vite-plugin-wpack: after `vite build`, packs the output folder into one C
// file with wpack and checks with `wpack-serve --check` that every page finds
// what it asks for on the device. Both programs come with wpack; this file
// only finds and runs them, so it needs nothing but Node.js.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

const PLUGIN = 'vite-plugin-wpack';

// The device's web names hold 29 characters; Vite's own names
// (assets/<name>-<hash>.<ext>) run past that, and a cut name is a file no
// page can reach. These stay within 2 + 8 + 6 characters.
export const shortNames = Object.freeze({
  entryFileNames: 'a/[hash:8].js',
  chunkFileNames: 'a/[hash:8].js',
  assetFileNames: 'a/[hash:8][extname]',
});

const DEFAULTS = Object.freeze({
  output: 'web.c',
  wpack: undefined,
  check: true,
  allowExternal: false,
  maxBytes: undefined,
  dynamic: [],
  assetsInlineLimit: undefined,
});

// Characters wpack's command line takes for its own even inside quotes: "&"
// asks for a continuation line, and a name cannot span lines.
const UNSAFE_IN_COMMAND = /[&\r\n\0]/;

/**
 * @param {object} [options]
 * @param {string} [options.output] the C file, relative to the project's root (default "web.c")
 * @param {string} [options.wpack] the wpack program (default: $WPACK, else wpack on PATH)
 * @param {boolean} [options.check] run `wpack-serve --check` (default true)
 * @param {boolean} [options.allowExternal] `--allow-external` for the check
 * @param {number} [options.maxBytes] `--max-bytes` for the check
 * @param {string[]} [options.dynamic] `--dynamic` globs for the check
 * @param {number} [options.assetsInlineLimit] sets Vite's build.assetsInlineLimit
 */
export default function wpack(options = {}) {
  const settings = { ...DEFAULTS };
  for (const [key, value] of Object.entries(options)) {
    // A misspelt option would be dropped without a word.
    if (!(key in DEFAULTS)) {
      throw failure(`unknown option ${key} (the options are ${Object.keys(DEFAULTS).join(', ')})`);
    }
    if (value !== undefined) settings[key] = value;
  }
  validate(settings);
  let root;
  let outDir;
  let logger;
  let programs;
  let written = false;

  return {
    name: PLUGIN,
    apply: 'build',
    enforce: 'post',

    config(userConfig) {
      const build = {};
      const given = userConfig.build?.rollupOptions?.output;
      // Several outputs are a setup of the user's own: left as it is.
      if (!Array.isArray(given)) {
        const output = {};
        for (const [key, value] of Object.entries(shortNames)) {
          if (given?.[key] === undefined) output[key] = value;
        }
        build.rollupOptions = { output };
      }
      if (settings.assetsInlineLimit !== undefined) {
        build.assetsInlineLimit = settings.assetsInlineLimit;
      }
      return { build };
    },

    configResolved(config) {
      root = config.root;
      outDir = path.resolve(root, config.build.outDir);
      logger = config.logger;
      // Found before the build, so that a missing program costs no build.
      if (!config.build.ssr) programs = findPrograms(settings.wpack, root, process.env);
    },

    writeBundle() {
      written = true;
    },

    closeBundle() {
      // Nothing to pack after a failed build, nor for a server-side one.
      if (!written || !programs) return;
      if (this?.environment?.config?.consumer === 'server') return;
      written = false;
      const cFile = path.resolve(root, settings.output);
      const summary = pack(programs, settings, root, outDir, cFile);
      logger.info(summary);
    },
  };
}

// An error for the user: the message says it all, so the build's report
// shows it without this file's stack.
function failure(message) {
  const error = new Error(`${PLUGIN}: ${message}`);
  error.stack = error.message;
  return error;
}

function validate(settings) {
  const fail = (text) => {
    throw failure(text);
  };
  if (typeof settings.output !== 'string' || settings.output === '') fail('output must be a file name such as "web.c"');
  // wpack adds ".c" to a name without a "."; a name with an extension is
  // written where it says.
  if (!path.extname(settings.output)) fail(`output "${settings.output}" needs an extension, such as "web.c"`);
  if (settings.wpack !== undefined && (typeof settings.wpack !== 'string' || settings.wpack === '')) {
    fail('wpack must be the path of the wpack program');
  }
  if (settings.maxBytes !== undefined && !(Number.isSafeInteger(settings.maxBytes) && settings.maxBytes >= 0)) {
    fail('maxBytes must be a whole number of bytes');
  }
  if (!Array.isArray(settings.dynamic) || settings.dynamic.some((g) => typeof g !== 'string' || g === '')) {
    fail('dynamic must be a list of globs');
  }
  if (settings.assetsInlineLimit !== undefined && typeof settings.assetsInlineLimit !== 'number') {
    fail('assetsInlineLimit must be a number of bytes');
  }
}

function isProgram(file) {
  try {
    if (!fs.statSync(file).isFile()) return false;
    if (process.platform !== 'win32') fs.accessSync(file, fs.constants.X_OK);
    return true;
  } catch {
    return false;
  }
}

// The names a program may have on this system ("wpack", or "wpack.exe" and
// the other PATHEXT endings on Windows).
function programNames(name, env) {
  if (process.platform !== 'win32') return [name];
  const endings = (env.PATHEXT || '.EXE;.CMD;.BAT;.COM').split(';').filter(Boolean);
  return [name, ...endings.map((e) => name + e.toLowerCase())];
}

function onPath(name, env) {
  const folders = (env.PATH || env.Path || '').split(path.delimiter).filter(Boolean);
  for (const folder of folders) {
    for (const file of programNames(name, env)) {
      const candidate = path.join(folder, file);
      if (isProgram(candidate)) return candidate;
    }
  }
  return undefined;
}

/**
 * Finds wpack (the option, else $WPACK, else PATH) and wpack-serve (beside
 * wpack, else on PATH). Throws an error that says where it looked.
 */
export function findPrograms(option, root, env = process.env) {
  let wpackFile;
  if (option !== undefined) {
    wpackFile = path.resolve(root, option);
    if (!isProgram(wpackFile)) {
      throw failure(`the option wpack names ${wpackFile}, which is not a program`);
    }
  } else if (env.WPACK) {
    wpackFile = path.resolve(env.WPACK);
    if (!isProgram(wpackFile)) {
      throw failure(`the environment variable WPACK names ${wpackFile}, which is not a program`);
    }
  } else {
    wpackFile = onPath('wpack', env);
    if (!wpackFile) {
      throw failure(
        `wpack not found: no option wpack, no environment variable WPACK, and no wpack ` +
          `on PATH (${env.PATH || env.Path || ''}). Install wpack, or give its path: wpack({ wpack: '/path/to/wpack' })`,
      );
    }
  }
  const folder = path.dirname(wpackFile);
  const beside = programNames('wpack-serve', env)
    .map((file) => path.join(folder, file))
    .find(isProgram);
  const serve = beside || onPath('wpack-serve', env);
  if (!serve) {
    throw failure(
      `wpack-serve not found, neither beside ${wpackFile} nor on PATH ` +
        `(${env.PATH || env.Path || ''}); it comes with wpack`,
    );
  }
  return { wpack: wpackFile, serve };
}

// A name for wpack's command line: quoted, a quote doubled.
function quoted(name) {
  if (UNSAFE_IN_COMMAND.test(name)) {
    throw failure(`"${name}" holds a character wpack's command line cannot carry (& or a line end)`);
  }
  return `'${name.replaceAll("'", "''")}'`;
}

// How a path is shown and typed: relative to `from` when below it.
function shown(file, from) {
  const relative = path.relative(from, file);
  return relative && !relative.startsWith('..') && !path.isAbsolute(relative) ? relative : file;
}

function run(program, args, cwd) {
  const result = spawnSync(program, args, {
    cwd,
    encoding: 'utf8',
    stdio: ['ignore', 'pipe', 'pipe'],
    maxBuffer: 64 * 1024 * 1024,
    windowsHide: true,
  });
  if (result.error) throw failure(`cannot run ${program}: ${result.error.message}`);
  return result;
}

function text(...streams) {
  return streams
    .map((s) => (s || '').trim())
    .filter(Boolean)
    .join('\n');
}

function failed(what, result) {
  const how = result.status === null ? `was ended by ${result.signal}` : `exited with code ${result.status}`;
  return `${what} ${how}`;
}

/** Runs wpack, the check and the list; returns the summary or throws. */
export function pack(programs, settings, root, outDir, cFile) {
  const folder = shown(outDir, root);
  const output = shown(cFile, root);
  fs.mkdirSync(path.dirname(cFile), { recursive: true });
  const packed = run(programs.wpack, [quoted(folder), 'TO', quoted(output), 'NOPRINT'], root);
  if (packed.status !== 0) {
    // Exit 2: the notices on the error stream say what the device cannot
    // serve; any other code is a fault that wpack reports on the console.
    const messages = packed.status === 2 ? text(packed.stderr) : text(packed.stdout, packed.stderr);
    throw failure(`${failed(`wpack on ${folder}`, packed)}:\n${messages}`);
  }

  let checkLine = '';
  if (settings.check) {
    const args = ['--check'];
    if (settings.allowExternal) args.push('--allow-external');
    if (settings.maxBytes !== undefined) args.push('--max-bytes', String(settings.maxBytes));
    for (const glob of settings.dynamic) args.push('--dynamic', glob);
    args.push(cFile);
    const checked = run(programs.serve, args, root);
    if (checked.status !== 0) {
      throw failure(
        `${failed(`wpack-serve --check on ${output}`, checked)}:\n${text(checked.stdout, checked.stderr)}`,
      );
    }
    checkLine = text(checked.stdout).split('\n').pop() || '';
  }

  const listed = run(programs.serve, ['--list', cFile], root);
  if (listed.status !== 0) {
    throw failure(`${failed(`wpack-serve --list on ${output}`, listed)}:\n${text(listed.stdout, listed.stderr)}`);
  }
  return summary(listed.stdout, shown(cFile, process.cwd()), checkLine);
}

// The list is every row, largest first, then the total:
//   "    1234  text    a/x.js" ... "    5678  total   3 files"
export function summary(list, where, checkLine) {
  const rows = [];
  let files = 0;
  let bytes = 0;
  for (const line of list.split('\n')) {
    const total = /^\s*(\d+)\s+total\s+(\d+) files?\s*$/.exec(line);
    if (total) {
      bytes = Number(total[1]);
      files = Number(total[2]);
      continue;
    }
    const row = /^\s*(\d+)\s+(?:text|binary)\s+(.*)$/.exec(line);
    if (row) rows.push([Number(row[1]), row[2].trimEnd()]);
  }
  const width = String(rows[0]?.[0] ?? 0).length;
  const lines = [`${PLUGIN}: ${files} files, ${bytes} bytes in ${where}`];
  for (const [size, name] of rows.slice(0, 5)) lines.push(`  ${String(size).padStart(width)}  ${name}`);
  if (rows.length > 5) lines.push(`  ... and ${rows.length - 5} more`);
  if (checkLine) lines.push(checkLine);
  return lines.join('\n');
}

// The plugin's hooks driven as Vite drives them, against stand-ins for wpack
// and wpack-serve: small Node programs that log their arguments and exit as
// the environment tells them.
import { test, describe, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import wpack, { findPrograms, shortNames } from '../index.js';

// wpack: writes its "TO" file, or exits as STAND_IN_WPACK_EXIT says with the
// messages the real one gives there.
const WPACK = `
const fs = require('fs');
const args = process.argv.slice(2);
fs.appendFileSync(process.env.STAND_IN_LOG, JSON.stringify(['wpack', process.cwd(), ...args]) + '\\n');
const code = Number(process.env.STAND_IN_WPACK_EXIT || 0);
if (code === 3) {
  process.stdout.write('\\nWPACK FILE CONVERTER V1.00\\n*** ERROR F210: PATH OR FILE NOT FOUND\\n    FILE: DIST\\n');
  process.exit(3);
}
fs.writeFileSync(args[2].slice(1, -1).replaceAll("''", "'"), 'const U8 xhuge a[] = {0x00};\\n');
if (code === 2) {
  process.stderr.write('\\nWeb name cut to 29 characters: dist/assets/inter-latin-400-normal.woff2 is served as "assets/inter-latin-400-normal"\\n');
}
process.stdout.write('\\nWPACK COMPLETE. 7 FILES WITH 900 BYTES CONVERTED\\n');
process.exit(code);
`;

// wpack-serve: --list prints seven rows and the total; --check exits as
// STAND_IN_CHECK_EXIT says.
const SERVE = `
const fs = require('fs');
const args = process.argv.slice(2);
fs.appendFileSync(process.env.STAND_IN_LOG, JSON.stringify(['wpack-serve', ...args]) + '\\n');
if (args[0] === '--list') {
  for (const [size, kind, name] of [[400, 'text', 'a/one.js'], [200, 'binary', 'a/font.woff2'], [100, 'text', 'index.html'],
       [90, 'text', 'a/two.js'], [60, 'text', 'a/x.css'], [40, 'binary', 'a/logo.svg'], [10, 'binary', 'favicon.svg']]) {
    process.stdout.write(String(size).padStart(12) + '  ' + kind.padEnd(6) + '  ' + name + '\\n');
  }
  process.stdout.write('         900  total   7 files\\n');
  process.exit(0);
}
const code = Number(process.env.STAND_IN_CHECK_EXIT || 0);
if (code === 2) process.stdout.write('index.html:7: no file answers "/assets/logo-1234.svg"\\n');
if (code === 1) process.stderr.write('wpack-serve: web.c:1: not a file that wpack wrote\\n');
process.stdout.write('Checked 3 files: 9 references, ' + (code === 2 ? 1 : 0) + ' not answered, 0 integrity mismatches, 0 loaded from outside the device; 1 files (10 bytes) nothing refers to\\n');
process.exit(code);
`;

function program(file, source) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, `#!${process.execPath}\n${source}`);
  fs.chmodSync(file, 0o755);
  return file;
}

let scratch;
let env;
const saved = { ...process.env };

beforeEach(() => {
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'vite-plugin-wpack-'));
  program(path.join(scratch, 'bin/wpack'), WPACK);
  program(path.join(scratch, 'bin/wpack-serve'), SERVE);
  fs.mkdirSync(path.join(scratch, 'app/dist'), { recursive: true });
  env = { PATH: path.join(scratch, 'bin') };
  process.env.STAND_IN_LOG = path.join(scratch, 'log');
  fs.writeFileSync(process.env.STAND_IN_LOG, '');
});

afterEach(() => {
  for (const key of Object.keys(process.env)) if (!(key in saved)) delete process.env[key];
  Object.assign(process.env, saved);
  fs.rmSync(scratch, { recursive: true, force: true });
});

function calls() {
  return fs
    .readFileSync(process.env.STAND_IN_LOG, 'utf8')
    .split('\n')
    .filter(Boolean)
    .map((line) => JSON.parse(line));
}

// A build as Vite runs the plugin's hooks; returns what it logged.
function build(options, { outDir = 'dist', userConfig = {} } = {}) {
  const plugin = wpack({ wpack: path.join(scratch, 'bin/wpack'), ...options });
  const logged = [];
  plugin.config(userConfig, { command: 'build', mode: 'production' });
  plugin.configResolved({
    root: path.join(scratch, 'app'),
    build: { outDir },
    logger: { info: (text) => logged.push(text) },
  });
  plugin.writeBundle();
  plugin.closeBundle.call({});
  return logged.join('\n');
}

describe('output names', () => {
  test('are set to short ones when the user set none', () => {
    const plugin = wpack();
    assert.deepEqual(plugin.config({}), { build: { rollupOptions: { output: { ...shortNames } } } });
    for (const name of Object.values(shortNames)) {
      // The longest a name becomes: the pattern with an 8-character hash and a 6-character extension.
      assert.ok(name.replace('[hash:8]', 'x'.repeat(8)).replace('[extname]', '.woff2').length <= 29, name);
    }
  });

  test('the user set keep theirs, and the others are still set', () => {
    const plugin = wpack();
    const user = { build: { rollupOptions: { output: { chunkFileNames: 'c/[hash].js' } } } };
    assert.deepEqual(plugin.config(user).build.rollupOptions.output, {
      entryFileNames: shortNames.entryFileNames,
      assetFileNames: shortNames.assetFileNames,
    });
    assert.equal(plugin.config({ build: { rollupOptions: { output: [{}, {}] } } }).build.rollupOptions, undefined);
  });

  test('assetsInlineLimit is set only when asked', () => {
    assert.equal('assetsInlineLimit' in wpack().config({}).build, false);
    assert.equal(wpack({ assetsInlineLimit: 0 }).config({}).build.assetsInlineLimit, 0);
  });

  test('the plugin follows the conventions of Vite plugins', () => {
    const plugin = wpack();
    assert.equal(plugin.name, 'vite-plugin-wpack');
    assert.equal(plugin.apply, 'build');
    assert.equal(plugin.enforce, 'post');
  });
});

describe('finding the programs', () => {
  test('wpack from the option, the environment or PATH; wpack-serve beside it or on PATH', () => {
    const bin = path.join(scratch, 'bin');
    const other = path.join(scratch, 'other');
    program(path.join(other, 'wpack'), WPACK);
    const root = path.join(scratch, 'app');
    const cases = [
      // [option, environment, expected wpack, expected wpack-serve]
      ['../bin/wpack', {}, path.join(bin, 'wpack'), path.join(bin, 'wpack-serve')],
      [undefined, { WPACK: path.join(other, 'wpack') }, path.join(other, 'wpack'), path.join(bin, 'wpack-serve')],
      [path.join(other, 'wpack'), { WPACK: path.join(bin, 'wpack') }, path.join(other, 'wpack'), path.join(bin, 'wpack-serve')],
      [undefined, {}, path.join(bin, 'wpack'), path.join(bin, 'wpack-serve')],
    ];
    for (const [option, extra, expectedWpack, expectedServe] of cases) {
      assert.deepEqual(findPrograms(option, root, { ...env, ...extra }), { wpack: expectedWpack, serve: expectedServe });
    }
    // Beside wpack wins over PATH.
    program(path.join(other, 'wpack-serve'), SERVE);
    assert.equal(findPrograms(undefined, root, { ...env, WPACK: path.join(other, 'wpack') }).serve, path.join(other, 'wpack-serve'));
  });

  test('a missing program is an error that says where it looked', () => {
    const root = path.join(scratch, 'app');
    const empty = path.join(scratch, 'empty');
    fs.mkdirSync(empty);
    fs.writeFileSync(path.join(empty, 'wpack'), 'not a program');  // not executable
    const cases = [
      ['nowhere/wpack', env, /the option wpack names .*nowhere\/wpack, which is not a program/],
      [undefined, { ...env, WPACK: path.join(empty, 'wpack') }, /environment variable WPACK names .*empty\/wpack, which is not a program/],
      [undefined, { PATH: empty }, new RegExp(`wpack not found: no option wpack, no environment variable WPACK, and no wpack on PATH \\(${empty}\\)`)],
    ];
    for (const [option, environment, message] of cases) {
      assert.throws(() => findPrograms(option, root, environment), message);
    }
    program(path.join(empty, 'wpack'), WPACK);
    assert.throws(() => findPrograms(undefined, root, { PATH: empty }), /wpack-serve not found, neither beside .*empty\/wpack nor on PATH/);
  });

  test('before the build, so that a missing program costs no build', () => {
    const plugin = wpack({ wpack: 'nowhere/wpack' });
    assert.throws(
      () => plugin.configResolved({ root: scratch, build: { outDir: 'dist' }, logger: {} }),
      /the option wpack names/,
    );
  });
});

describe('after the build', () => {
  test('wpack packs the output folder, the check runs, and a summary is printed', () => {
    const logged = build({ output: 'fw/web.c' });
    const root = path.join(scratch, 'app');
    assert.deepEqual(calls(), [
      ['wpack', root, "'dist'", 'TO', "'fw/web.c'", 'NOPRINT'],
      ['wpack-serve', '--check', path.join(root, 'fw/web.c')],
      ['wpack-serve', '--list', path.join(root, 'fw/web.c')],
    ]);
    assert.ok(fs.existsSync(path.join(root, 'fw/web.c')));
    const lines = logged.split('\n');
    assert.match(lines[0], /^vite-plugin-wpack: 7 files, 900 bytes in .*app\/fw\/web\.c$/);
    assert.deepEqual(lines.slice(1, 7), [
      '  400  a/one.js',
      '  200  a/font.woff2',
      '  100  index.html',
      '   90  a/two.js',
      '   60  a/x.css',
      '  ... and 2 more',
    ]);
    assert.match(lines[7], /^Checked 3 files: 9 references, 0 not answered/);
  });

  test("the check's options pass through, and check: false leaves it out", () => {
    build({ allowExternal: true, maxBytes: 65536, dynamic: ['api/**', 'cgi/*'] });
    const file = path.join(scratch, 'app/web.c');
    assert.deepEqual(calls()[1], ['wpack-serve', '--check', '--allow-external', '--max-bytes', '65536', '--dynamic', 'api/**', '--dynamic', 'cgi/*', file]);
    fs.writeFileSync(process.env.STAND_IN_LOG, '');
    const logged = build({ check: false });
    assert.deepEqual(calls().map((c) => c[1]), [path.join(scratch, 'app'), '--list']);
    assert.doesNotMatch(logged, /Checked/);
  });

  test('names wpack cannot carry on its command line are refused, quotes are doubled', () => {
    fs.mkdirSync(path.join(scratch, "app/it's"));
    build({}, { outDir: "it's" });
    assert.equal(calls()[0][2], "'it''s'");
    assert.throws(() => build({}, { outDir: 'a&b' }), /"a&b" holds a character wpack's command line cannot carry/);
  });

  test('exit codes 2 and 3 of wpack and a failed check fail the build with their messages', () => {
    const cases = [
      [{ STAND_IN_WPACK_EXIT: '2' }, /wpack on dist exited with code 2:\nWeb name cut to 29 characters: dist\/assets\/inter-latin-400-normal\.woff2 is served as/],
      [{ STAND_IN_WPACK_EXIT: '3' }, /wpack on dist exited with code 3:\nWPACK FILE CONVERTER V1\.00\n\*\*\* ERROR F210: PATH OR FILE NOT FOUND\n {4}FILE: DIST$/],
      [{ STAND_IN_CHECK_EXIT: '2' }, /wpack-serve --check on web\.c exited with code 2:\nindex\.html:7: no file answers "\/assets\/logo-1234\.svg"\nChecked 3 files: 9 references, 1 not answered/],
      [{ STAND_IN_CHECK_EXIT: '1' }, /wpack-serve --check on web\.c exited with code 1:\n(.|\n)*wpack-serve: web\.c:1: not a file that wpack wrote/],
    ];
    for (const [environment, message] of cases) {
      for (const key of ['STAND_IN_WPACK_EXIT', 'STAND_IN_CHECK_EXIT']) delete process.env[key];
      Object.assign(process.env, environment);
      assert.throws(() => build({}), message);
    }
    // wpack's failure stops before the check.
    process.env.STAND_IN_WPACK_EXIT = '2';
    fs.writeFileSync(process.env.STAND_IN_LOG, '');
    assert.throws(() => build({}));
    assert.deepEqual(calls().map((c) => c[0]), ['wpack']);
  });

  test('nothing runs after a build that wrote nothing, nor for a server build', () => {
    const plugin = wpack({ wpack: path.join(scratch, 'bin/wpack') });
    plugin.configResolved({ root: path.join(scratch, 'app'), build: { outDir: 'dist' }, logger: { info() {} } });
    plugin.closeBundle.call({});
    plugin.writeBundle();
    plugin.closeBundle.call({ environment: { config: { consumer: 'server' } } });
    assert.deepEqual(calls(), []);
  });
});

test('bad options are refused when the plugin is made', () => {
  const cases = [
    [{ output: '' }, /output must be a file name/],
    [{ output: 'fw/web' }, /output "fw\/web" needs an extension/],
    [{ maxBytes: -1 }, /maxBytes must be a whole number/],
    [{ dynamic: 'api/*' }, /dynamic must be a list of globs/],
    [{ maxbytes: 1000 }, /unknown option maxbytes \(the options are output, wpack, check, allowExternal, maxBytes, dynamic, assetsInlineLimit\)/],
  ];
  for (const [options, message] of cases) assert.throws(() => wpack(options), message);
  // An option given as undefined is the default.
  assert.doesNotThrow(() => wpack({ output: undefined, wpack: undefined }));
});

// The page's third-party libraries: the page module that loads them and the build that copies them
// into the asset table name the same files, and nothing loads them before it needs them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync, existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const ROOT = fileURLToPath(new URL('../../', import.meta.url));

test('the build copies exactly the files the page loads, and they are installed', async () => {
  const { LIBRARIES } = await import('../../src/office/libraries.js');
  const cmake = readFileSync(`${ROOT}shell/CMakeLists.txt`, 'utf8');
  const block = /set\(TSL_VENDOR_ASSETS([^)]*)\)/.exec(cmake)[1];
  const copied = [...block.matchAll(/"([^"=]+)=([^"]+)"/g)].map(([, asset, file]) => [asset, file]).sort();
  const loaded = Object.values(LIBRARIES).map((l) => [l.asset, l.npm]).sort();
  assert.deepEqual(copied, loaded);
  for (const [, file] of loaded) assert.ok(existsSync(`${ROOT}node_modules/${file}`), `${file} is installed (npm ci)`);
});

test('importing the modules that use a library loads none; a library is loaded once, when asked for', async () => {
  const libraries = await import('../../src/office/libraries.js');
  await import('../../src/office/export-docx.js');
  await import('../../src/office/export-odt.js');
  await import('../../src/office/import-docx.js');
  assert.deepEqual(libraries.requestedLibraries(), []);
  const [a, b] = await Promise.all([libraries.loadLibrary('fflate'), libraries.loadLibrary('fflate')]);
  assert.equal(a, b);
  assert.equal(typeof a.zipSync, 'function');
  assert.equal(typeof (await libraries.loadLibrary('mammoth')).convertToHtml, 'function');
  assert.equal(typeof (await libraries.loadLibrary('docx')).Packer, 'function');
  assert.throws(() => libraries.loadLibrary('left-pad'), /unknown library left-pad/);
});

test('no page module reaches a library but through the loader', () => {
  const src = `${ROOT}src/`;
  const modules = readdirSync(src, { recursive: true }).filter((n) => n.endsWith('.js') && n !== 'office/libraries.js');
  assert.ok(modules.length > 30, `${modules.length} modules read`);
  for (const name of modules) {
    const text = readFileSync(src + name, 'utf8');
    assert.doesNotMatch(text, /vendor\/|node_modules/, name);
  }
});

// Runs every benchmark in turn and prints its figures. Nothing here passes or fails.
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';

for (const script of ['scan-node.mjs', 'page.mjs', 'search.mjs', 'editing.mjs', 'typing.mjs', 'quotation-check.mjs', 'find.mjs', 'loader.mjs', 'office-formats.mjs', 'bounds.mjs', 'bigfile.mjs', 'library.mjs',
  'startup.mjs', 'drafts.mjs']) {
  console.log(`\n== ${script}`);
  spawnSync(process.execPath, [fileURLToPath(new URL(script, import.meta.url))], { stdio: 'inherit' });
}

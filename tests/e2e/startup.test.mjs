// Start-up: references already in the document are underlined once the Bible text has loaded.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Harness, waitUntil, bibleLoaded } from '../lib/harness.mjs';

const h = new Harness();
// The webdriver build holds the Bible text back until this file exists, so the moment before it
// arrives lasts as long as the test needs, however fast the machine.
const gate = mkdtempSync(join(tmpdir(), 'tessaline-hold-'));
const release = join(gate, 'release');
after(async () => {
  await h.stop();
  rmSync(gate, { recursive: true, force: true });
});

test('references present before the Bible text loads are underlined when it arrives', async () => {
  await h.start({ env: { TESSALINE_TEST_HOLD_BIBLE: release } });
  const s = await h.launch();
  try {
    const early = await s.run(`
      const { isLoaded } = await import('./bible.js');
      const loadedBefore = isLoaded();
      // Loaded content raises no input event, so only the start-up refresh can underline it.
      (await import('./main.js')).editor.setHTML('<p>Read John 3:16 and Gen 1:1</p>');
      return { loadedBefore, underlined: CSS.highlights.has('bible-ref') };`);
    assert.deepEqual(early, { loadedBefore: false, underlined: false });
    writeFileSync(release, '');
    await bibleLoaded(s);
    const ranges = await waitUntil(s, `const hl = CSS.highlights.get('bible-ref');
      return hl && [...hl].map((r) => r.toString())`);
    assert.deepEqual(ranges, ['John 3:16', 'Gen 1:1']);
  } finally {
    await s.quit();
  }
});

// Start-up: references already in the document are underlined once the Bible text has loaded.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { Harness, waitUntil } from '../lib/harness.mjs';

const h = new Harness();
after(() => h.stop());

test('references present before the Bible text loads are underlined when it arrives', async (t) => {
  await h.start();
  const s = await h.launch();
  try {
    const early = await s.run(`
      const { isLoaded } = await import('./bible.js');
      if (isLoaded()) return false;
      // Loaded content raises no input event, so only the start-up refresh can underline it.
      (await import('./main.js')).editor.setHTML('<p>Read John 3:16 and Gen 1:1</p>');
      return !CSS.highlights.has('bible-ref');`);
    if (!early) {
      t.skip('the Bible text had loaded before the document could be filled');
      return;
    }
    await waitUntil(s, "return (await import('./bible.js')).isLoaded()", { timeout: 30000 });
    const ranges = await waitUntil(s, `const hl = CSS.highlights.get('bible-ref');
      return hl && [...hl].map((r) => r.toString())`);
    assert.deepEqual(ranges, ['John 3:16', 'Gen 1:1']);
  } finally {
    await s.quit();
  }
});

// Takes the README's screenshots of the running application, light and dark.
// Usage: node tools/screenshots.mjs   (after a build; needs Xvfb and WebKitWebDriver)
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Harness, ROOT, bibleLoaded, sleep } from '../tests/lib/harness.mjs';

const DOC = `<h2>Sunday notes</h2>
<p>The reading begins at <b>Psalm 23</b> and comes back in John 10:11, where the shepherd
speaks for himself. Compare Ezekiel 34:11-16 before Sunday.</p>`;

async function shot(theme, file) {
  // The driver passes its environment, theme included, on to the application it starts.
  if (theme) process.env.GTK_THEME = theme;
  else delete process.env.GTK_THEME;
  const h = new Harness();
  await h.start();
  const s = await h.launch();
  try {
    await bibleLoaded(s);
    await s.run(`const m = await import('./main.js');
      m.editor.setHTML(args[0]);
      const p = document.querySelectorAll('#editor p')[0];
      const r = document.createRange(); r.selectNodeContents(p); r.collapse(false);
      getSelection().removeAllRanges(); getSelection().addRange(r);`, DOC);
    await s.run("document.getElementById('ref-input').value = 'Psalm 23:1-3'");
    await s.click('#ref-insert');
    await s.run("document.getElementById('search-input').value = 'still waters'");
    await s.click('#search-go');
    await s.run(`const { refreshReferences } = await import('./references.js');
      refreshReferences(document.getElementById('editor'));`);
    const pos = await s.run(`const r = [...CSS.highlights.get('bible-ref')][1]; const b = r.getBoundingClientRect();
      return { x: Math.round(b.left + 12), y: Math.round(b.top + b.height / 2) };`);
    await s.pointerTo(pos.x, pos.y);
    await sleep(400);
    writeFileSync(join(ROOT, 'docs', file), await s.screenshot());
  } finally {
    await s.quit();
    await h.stop();
  }
}

await shot(null, 'screenshot-light.png');
await shot('Adwaita:dark', 'screenshot-dark.png');

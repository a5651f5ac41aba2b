// What a hostile file costs the page before it is refused: the time and the web process's highest
// memory for each office file made to take a reader's memory, next to opening an ordinary 1 MB Word
// document; and the time to refuse a text file above the limit, next to reading 1 MB of text.
import { execFileSync } from 'node:child_process';
import { closeSync, ftruncateSync, openSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Harness, ROOT, grant, waitUntil } from '../tests/lib/harness.mjs';
import { PYTHON } from '../tests/lib/python.mjs';
import { children } from './procs.mjs';

const MB = 1024 * 1024;
const h = new Harness();
await h.start();
const s = await h.launch();
try {
  execFileSync(PYTHON, [join(ROOT, 'tests', 'tools', 'hostile_office.py'), h.path('hostile')]);
  // An ordinary document of about 1 MB of text, made by the same writer as the rest.
  execFileSync(PYTHON, ['-c', `
import sys, zipfile
sys.path.insert(0, ${JSON.stringify(join(ROOT, 'tests', 'tools'))})
import hostile_office as o
o.package(sys.argv[1], [o.paragraph('Paragraph %d of an ordinary sermon, long enough to fill a line or two.' % i).encode() for i in range(9000)])
`, h.path('ordinary.docx')]);
  writeFileSync(h.path('small.txt'), 'A line of an ordinary text file, as a sermon has them.\n'.repeat(MB / 55));
  const huge = h.path('huge.txt');
  const fd = openSync(huge, 'w');
  ftruncateSync(fd, 300 * MB);
  closeSync(fd);

  const win = await h.focusWindow('Tessaline');
  const app = Number(await h.xdotool('getwindowpid', win));
  const web = children(app).find((pid) => readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKitWebProc'));
  const rss = () => Number(/VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${web}/status`, 'utf8'))[1]) / 1024;

  async function open(path, done) {
    await grant(s, path);
    await s.run("const m = await import('./main.js'); m.editor.setHTML(''); m.state.dirty = false; m.refreshStatus(); document.getElementById('status-info').textContent = '';");
    const base = rss();
    let peak = base;
    const sampler = setInterval(() => { peak = Math.max(peak, rss()); }, 20);
    const start = performance.now();
    await s.run("(await import('./main.js')).openPath(args[0])", path);
    await waitUntil(s, done, { timeout: 300000 });
    const ms = performance.now() - start;
    clearInterval(sampler);
    return { ms, grew: peak - base };
  }
  const refused = "return document.getElementById('status-info').textContent.startsWith(\"Couldn't\")";
  const opened = "return document.getElementById('editor').textContent.length > 0";

  const control = await open(h.path('ordinary.docx'), opened);
  console.log(`open an ordinary 1 MB .docx: ${control.ms.toFixed(0)} ms, web process +${control.grew.toFixed(0)} MiB`);
  for (const file of ['bomb.docx', 'liar.docx', 'gallery.docx', 'long.docx']) {
    const r = await open(h.path(`hostile/${file}`), refused);
    console.log(`refuse ${file}: ${r.ms.toFixed(0)} ms (${(r.ms / control.ms).toFixed(2)}x), web process +${r.grew.toFixed(0)} MiB`);
  }
  const pictures = await open(h.path('hostile/pictures.docx'), opened);
  console.log(`open pictures.docx (200 MB of pictures, never inflated): ${pictures.ms.toFixed(0)} ms, web process +${pictures.grew.toFixed(0)} MiB`);

  const text = await open(h.path('small.txt'), opened);
  const over = await open(huge, refused);
  console.log(`open 1 MB of text: ${text.ms.toFixed(0)} ms; refuse a 300 MB text file: ${over.ms.toFixed(0)} ms (${(over.ms / text.ms).toFixed(2)}x)`);
} finally {
  await s.quit();
  await h.stop();
}

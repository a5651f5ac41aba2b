// What keeping drafts costs: real keys typed into a 1 MB document with drafts kept and with drafts
// impossible (a plain file stands where their folder would be, so no draft is ever written), taken
// in turns in the same run; and the time from start to a recovered 1 MB document on screen, next to
// the time from start to the same file opened as Open does (its read and load, without the dialog).
import { mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Harness, grant, sleep, waitUntil } from '../tests/lib/harness.mjs';
import { children } from './procs.mjs';

const ROUNDS = Number(process.env.ROUNDS || 3);
const KEYS = (process.env.KEYS || 'and so we read again and again, with every word kept safe ').repeat(2);
const DELAY = 125; // 8 keys a second, as a writer types
const MB = 1024 * 1024;

const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const h = new Harness();
await h.start();
const file = h.path('big.html');
const line = '<p>In the beginning God created the heaven and the earth (Genesis 1:1), and the earth was without form.</p>\n';
writeFileSync(file, line.repeat(Math.ceil(MB / line.length)));
const ticks = (pid) => [pid, ...children(pid)].reduce((sum, p) => {
  try {
    const text = readFileSync(`/proc/${p}/stat`, 'utf8');
    const f = text.slice(text.lastIndexOf(')') + 2).split(' ');
    return sum + Number(f[11]) + Number(f[12]);
  } catch {
    return sum;
  }
}, 0);

async function typingRound(draftsOn) {
  rmSync(h.drafts, { recursive: true, force: true });
  mkdirSync(join(h.drafts, '..'), { recursive: true });
  if (!draftsOn) writeFileSync(h.drafts, 'no drafts here');
  const s = await h.launch({ keepDrafts: true });
  try {
    await grant(s, file);
    await s.run(`const m = await import('./app/file.js'); const { editor } = await import('./main.js');
      await m.loadDocument({ kind: 'html', content: args[1] }, { path: args[0] });
      editor.focus();
      getSelection().collapse(editor.el.lastElementChild.firstChild, 10);
      const times = window.__keyTimes = [];
      const ch = new MessageChannel();
      const framed = [];
      ch.port1.onmessage = () => { const t = framed.shift(); t.done = performance.now(); times.push(t); };
      addEventListener('keydown', () => {
        const t = { t0: performance.now() };
        requestAnimationFrame(() => { framed.push(t); ch.port2.postMessage(0); });
      }, true);`, file, readFileSync(file, 'utf8'));
    const win = await h.focusWindow('Tessaline');
    const pid = Number(await h.xdotool('getwindowpid', win));
    const cpu0 = ticks(pid);
    await h.xdotool('type', '--delay', String(DELAY), KEYS);
    // Until every key has its frame, or the count stops growing (a key the window lost).
    for (let n = -1, m; (m = await s.run('return window.__keyTimes.length')) < KEYS.length && m !== n; n = m) await sleep(1000);
    const cpu = ((ticks(pid) - cpu0) * 10) / KEYS.length;
    const t = await s.run('return window.__keyTimes.map((k) => k.done - k.t0)');
    const written = draftsOn ? readdirSync(h.drafts).filter((f) => f.endsWith('.draft')).length : 0;
    return { key: median(t), cpu, written, keys: t.length };
  } finally {
    await s.quit().catch(() => {});
  }
}

async function startRound(recovered) {
  rmSync(h.drafts, { recursive: true, force: true });
  if (recovered) {
    // A draft as a killed window leaves it: the same megabyte, edited.
    mkdirSync(h.drafts, { recursive: true });
    const doc = JSON.stringify({ kind: 'html', content: readFileSync(file, 'utf8'), path: file, dirty: true });
    const head = JSON.stringify({ format: 'tessaline-draft', version: 1, time: Date.now() * 1000, path: file, base: null });
    writeFileSync(join(h.drafts, 'bench.draft'), `${head}\n${doc}`);
  }
  const start = performance.now();
  const s = await h.launch({ keepDrafts: true, ready: false });
  try {
    if (recovered) {
      await waitUntil(s, `const m = await import('./app/file.js'); const { editor } = await import('./main.js');
        return m.state.dirty && !editor.busy && editor.el.childElementCount > 1000`, { timeout: 60000 });
    } else {
      await waitUntil(s, "return document.getElementById('edition-badge').textContent !== ''");
      await grant(s, file);
      await s.run(`const m = await import('./app/file.js'); const { editor } = await import('./main.js');
        const { invoke } = await import('./app/shell.js');
        const text = await invoke('read_file', { path: args[0] });
        editor.load({ kind: 'html', content: text });
        await editor.loading;
        await editor.settled();`, file);
    }
    await s.run('await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)))');
    return performance.now() - start;
  } finally {
    await s.quit().catch(() => {});
  }
}

try {
  const on = [];
  const off = [];
  for (let i = 0; i < ROUNDS; i++) {
    on.push(await typingRound(true));
    off.push(await typingRound(false));
  }
  const ms = (x) => `${x.toFixed(1)} ms`;
  console.log(`drafts, typing into a 1 MB document (${KEYS.length} keys at ${1000 / DELAY}/s), median of ${ROUNDS} rounds in turns`);
  console.log(`  drafts on : key to frame ${ms(median(on.map((r) => r.key)))}, processor ${ms(median(on.map((r) => r.cpu)))} a key, drafts written ${on.map((r) => r.written).join('/')}, keys seen ${on.map((r) => r.keys).join('/')}`);
  console.log(`  drafts off: key to frame ${ms(median(off.map((r) => r.key)))}, processor ${ms(median(off.map((r) => r.cpu)))} a key, keys seen ${off.map((r) => r.keys).join('/')}`);
  const rec = [];
  const open = [];
  for (let i = 0; i < ROUNDS; i++) {
    rec.push(await startRound(true));
    open.push(await startRound(false));
  }
  console.log(`  start to a recovered 1 MB document shown ${ms(median(rec))}; start and open of the same file ${ms(median(open))}`);
} finally {
  await h.stop();
}

// Opening a 20 MB text file and a 20 MB HTML file: time until the document is on screen, peak memory
// over the application's processes, and whether the window kept answering while the file was read
// and handed to the page.
import { spawn } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Harness, BUILD, grant, sleep } from '../tests/lib/harness.mjs';
import { children } from './procs.mjs';

const SIZE = Number(process.env.SIZE_MB || 20) * 1024 * 1024;

function rssMiB(pids) {
  let kib = 0;
  for (const pid of pids) {
    try {
      const m = readFileSync(`/proc/${pid}/status`, 'utf8').match(/^VmRSS:\s+(\d+) kB/m);
      if (m) kib += Number(m[1]);
    } catch {
      // gone meanwhile
    }
  }
  return kib / 1024;
}

function makeFile(path, kind) {
  const line = kind === 'text'
    ? 'In the beginning God created the heaven and the earth (Genesis 1:1) — é ✝.\n'
    : '<p>In the <b>beginning</b> God created the heaven and the earth (Genesis 1:1) — é ✝.</p>\n';
  writeFileSync(path, line.repeat(Math.ceil(SIZE / Buffer.byteLength(line))));
}

// Pings the window for `ms` while `work` runs: the window answers only while its event loop runs.
async function pinged(id, ms, work) {
  const pinger = spawn(join(BUILD, 'tsl-wm-ping'), [id, String(ms), '20'], { env: h.env });
  let out = '';
  pinger.stdout.on('data', (d) => { out += d; });
  const done = new Promise((r) => pinger.on('exit', r));
  const result = await work();
  await done;
  return { result, ping: JSON.parse(out) };
}

const h = new Harness();
await h.start();
const s = await h.launch();
try {
  const id = (await h.searchWindows('--onlyvisible', '--name', '^Tessaline$')).split('\n').pop();
  const pid = Number(await h.xdotool('getwindowpid', id));
  console.log(`opening large files (${(SIZE / 1048576).toFixed(0)} MB)`);
  for (const kind of ['text', 'html']) {
    const path = h.path(kind === 'text' ? 'big.txt' : 'big.html');
    makeFile(path, kind);
    await grant(s, path);
    const read = () => s.run(`
      const start = performance.now();
      const text = await __SHELL__.core.invoke('read_file', { path: args[0] });
      return performance.now() - start;`, path);
    const alone = await read();
    const { ping } = await pinged(id, alone, read);

    // What Open does once the file is chosen: read it, put it in the editor, draw it, the rest after.
    const base = rssMiB([pid, ...children(pid)]);
    let peak = base;
    const sampler = setInterval(() => { peak = Math.max(peak, rssMiB([pid, ...children(pid)])); }, 100);
    const start = performance.now();
    const steps = await s.run(`
      const { editor } = await import('./main.js');
      const t0 = performance.now();
      const text = await __SHELL__.core.invoke('read_file', { path: args[0] });
      const t1 = performance.now();
      if (args[1] === 'html') editor.setHTML(text); else editor.setText(text);
      const t2 = performance.now();
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const t3 = performance.now();
      // A large document goes on going in a slice a frame after its first part is shown.
      await editor.loading;
      return [t1 - t0, t2 - t1, t3 - t2, performance.now() - t3];`, path, kind).catch((e) => String(e.message).slice(0, 120));
    const open = performance.now() - start;
    clearInterval(sampler);
    console.log(`  ${kind}: read through the bridge ${alone.toFixed(0)} ms; the window answered ${ping.answered} of ` +
      `${ping.sent} pings meanwhile, longest wait ${ping.longest.toFixed(0)} ms`);
    const parts = Array.isArray(steps)
      ? `read ${steps[0].toFixed(0)} ms, into the editor ${steps[1].toFixed(0)} ms, first frame ${steps[2].toFixed(0)} ms, ` +
        `the rest in slices ${steps[3].toFixed(0)} ms`
      : steps;
    console.log(`  ${kind}: open to document on screen ${(open / 1000).toFixed(1)} s (${parts}); ` +
      `peak memory ${peak.toFixed(0)} MiB RSS over the processes, ${base.toFixed(0)} before`);
    await s.run("(await import('./main.js')).editor.setHTML(''); return null;").catch(() => {});
    await sleep(1000);
  }
} finally {
  await s.quit().catch(() => {});
  await h.stop();
}

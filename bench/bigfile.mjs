// Opening large files (20 MB and 50 MB, of short lines of text and of HTML paragraphs): time until the
// document is all in (and until the engine has laid all of it out), how long the window went without
// a frame meanwhile and in the seconds after,
// whether a key typed once the first screen shows is taken, peak memory over the application's
// processes, and whether the window kept answering while the file was read and handed to the page.
// SIZES (MB, comma-separated) and KINDS (text,html) choose the cases.
import { spawn } from 'node:child_process';
import { readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Harness, BUILD, grant, sleep } from '../tests/lib/harness.mjs';
import { children } from './procs.mjs';

const SIZES = (process.env.SIZES || process.env.SIZE_MB || '20,50').split(',').map(Number);
const KINDS = (process.env.KINDS || 'text,html').split(',');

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

function makeFile(path, kind, size) {
  const line = kind === 'text'
    ? 'In the beginning God created the heaven and the earth (Genesis 1:1) — é ✝.\n'
    : '<p>In the <b>beginning</b> God created the heaven and the earth (Genesis 1:1) — é ✝.</p>\n';
  writeFileSync(path, line.repeat(Math.floor(size / Buffer.byteLength(line))));
}

// Pings the window for `ms` while `work` runs: the window answers only while its event loop runs.
async function pinged(h, id, ms, work) {
  const pinger = spawn(join(BUILD, 'tsl-wm-ping'), [id, String(ms), '20'], { env: h.env });
  let out = '';
  pinger.stdout.on('data', (d) => { out += d; });
  const done = new Promise((r) => pinger.on('exit', r));
  const result = await work();
  await done;
  return { result, ping: JSON.parse(out) };
}

const figures = {};
const h = new Harness();
await h.start();
let s;
let id;
let pid;
// A case that the page could not finish in time leaves it busy: the next case starts a new window.
async function launch() {
  if (s) await s.quit().catch(() => {});
  s = await h.launch();
  id = (await h.searchWindows('--onlyvisible', '--name', '^Tessaline$')).split('\n').pop();
  pid = Number(await h.xdotool('getwindowpid', id));
}
try {
  await launch();
  for (const mb of SIZES) {
    console.log(`opening large files (${mb} MB)`);
    for (const kind of KINDS) {
      const path = h.path(kind === 'text' ? 'big.txt' : 'big.html');
      makeFile(path, kind, mb * 1024 * 1024);
      await grant(s, path);
      const read = () => s.run(`
        const start = performance.now();
        const text = await __SHELL__.core.invoke('read_file', { path: args[0] });
        return performance.now() - start;`, path);
      const alone = await read();
      const { ping } = await pinged(h, id, alone, read);

      // What Open does once the file is chosen: read it, put it in the editor, draw it, the rest after.
      const base = rssMiB([pid, ...children(pid)]);
      let peak = base;
      const sampler = setInterval(() => { peak = Math.max(peak, rssMiB([pid, ...children(pid)])); }, 100);
      const r = await s.run(`
        const { editor } = await import('./main.js');
        const frames = [];
        let going = true;
        const loop = () => { frames.push(performance.now()); if (going) requestAnimationFrame(loop); };
        const t0 = performance.now();
        const text = await __SHELL__.core.invoke('read_file', { path: args[0] });
        const t1 = performance.now();
        requestAnimationFrame(loop);
        if (args[1] === 'html') editor.setHTML(text); else editor.setText(text);
        const t2 = performance.now();
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        // A key as the writer would type it once the first screen shows: taken, or refused.
        const el = editor.el;
        el.focus();
        const first = el.querySelector('p');
        getSelection().collapse(first.firstChild, 0);
        document.execCommand('insertText', false, 'Q');
        const taken = el.querySelector('p').textContent.startsWith('Q');
        const t3 = performance.now();
        await editor.loading;
        const t4 = performance.now();
        // The seconds after: what the readers and the crash copy do once it is all in, and the
        // engine's laying out of what it had not yet (a build that lays out as it goes has no such).
        await new Promise((r) => setTimeout(r, 3000));
        await (editor.laidOut ?? editor.loading);
        const t5 = performance.now();
        going = false;
        const gap = (from, to) => {
          let longest = 0;
          for (let i = 1; i < frames.length; i++) if (frames[i] > from && frames[i - 1] < to) longest = Math.max(longest, frames[i] - frames[i - 1]);
          return longest;
        };
        return { read: t1 - t0, first: t2 - t1, shown: t3 - t1, whole: t4 - t0, rest: t4 - t3, taken,
          gapLoading: gap(t1, t4), gapAfter: gap(t4, t5), laidOut: Math.max(t4, t5 - 3000) - t0, chars: text.length };`, path, kind)
        .catch((e) => ({ error: String(e.message).slice(0, 160) }));
      clearInterval(sampler);
      console.log(`  ${kind}: read through the bridge ${alone.toFixed(0)} ms; the window answered ${ping.answered} of ` +
        `${ping.sent} pings meanwhile, longest wait ${ping.longest.toFixed(0)} ms`);
      if (r.error) {
        console.log(`  ${kind}: ${r.error}`);
        rmSync(path, { force: true });
        await launch();
        continue;
      } else {
        console.log(`  ${kind}: all in after ${(r.whole / 1000).toFixed(1)} s (read ${r.read.toFixed(0)} ms, first part in ` +
          `${r.first.toFixed(0)} ms, first screen shown ${r.shown.toFixed(0)} ms, a key typed then ${r.taken ? 'taken' : 'refused'}, ` +
          `the rest ${(r.rest / 1000).toFixed(1)} s); longest wait between two frames ${r.gapLoading.toFixed(0)} ms while it went in, ` +
          `${r.gapAfter.toFixed(0)} ms after (3 s, and until all was laid out, ${(r.laidOut / 1000).toFixed(1)} s from the start); ` +
          `peak memory ${peak.toFixed(0)} MiB RSS over the processes, ${base.toFixed(0)} before`);
        Object.assign(figures, {
          [`${kind}${mb}.whole_s`]: r.whole / 1000, [`${kind}${mb}.gap_ms`]: r.gapLoading, [`${kind}${mb}.gapAfter_ms`]: r.gapAfter,
          [`${kind}${mb}.peak_MiB`]: peak, [`${kind}${mb}.taken`]: r.taken ? 1 : 0, [`${kind}${mb}.laidOut_s`]: r.laidOut / 1000,
        });
      }
      await s.run("(await import('./main.js')).editor.setHTML(''); return null;").catch(() => {});
      rmSync(path, { force: true });
      await sleep(1500);
    }
  }
} finally {
  await s.quit().catch(() => {});
  await h.stop();
}
console.log(`figures ${JSON.stringify(figures)}`);

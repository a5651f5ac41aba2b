// Launch to first paint, and memory of all processes, for the shipped program next to a bare
// WebKitGTK window showing an empty page. Each runs alone in a private X server.
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { Harness, APP, BUILD, sleep } from '../tests/lib/harness.mjs';
import { children, pssKiB } from './procs.mjs';

const RUNS = Number(process.env.RUNS || 5);


// The pixels that stand on screen only once the page has painted: a point of the toolbar's own
// background (no control over it) and one of the document's, with their colours. Found in the page
// as it is laid out now, by the test build, so that no change of the toolbar moves them off;
// the window stands at the screen's corner and the page fills it.
async function pagePixels(h) {
  const s = await h.launch();
  try {
    return await s.run(`
      const colour = (el) => {
        for (let e = el; e; e = e.parentElement) {
          const c = getComputedStyle(e).backgroundColor.match(/[\\d.]+/g).map(Number);
          if (c.length < 4 || c[3] === 1) return c.slice(0, 3).map((v) => v.toString(16).padStart(2, '0')).join('');
        }
        return 'ffffff';
      };
      const spot = (el, inside) => {
        const b = el.getBoundingClientRect();
        for (const [fx, fy] of inside) {
          const x = Math.floor(b.left + b.width * fx);
          const y = Math.floor(b.top + b.height * fy);
          if (document.elementFromPoint(x, y) === el) return [String(x), String(y), colour(el)];
        }
        throw new Error('no free point of ' + el.id);
      };
      const bar = document.getElementById('toolbar');
      const free = Array.from({ length: 60 }, (_, i) => [1 - (i + 0.5) / 60, 0.5]);
      const editor = document.getElementById('editor');
      return [...spot(bar, free), ...spot(editor, [[0.5, 0.7], [0.3, 0.8], [0.7, 0.6]])];`);
  } finally {
    await s.quit();
  }
}

// Where a process's memory goes: its PSS by kind of mapping.
function pssByKind(pid) {
  const kinds = { anonymous: 0, program: 0, libraries: 0, files: 0 };
  let exe = '';
  try {
    exe = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0];
    let kind = 'anonymous';
    for (const line of readFileSync(`/proc/${pid}/smaps`, 'utf8').split('\n')) {
      const head = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$/.exec(line);
      if (head) {
        const path = head[1];
        kind = !path || path.startsWith('[') ? 'anonymous' : path === exe ? 'program' : /\.so(\.|$)/.test(path) ? 'libraries' : 'files';
        continue;
      }
      const pss = /^Pss:\s+(\d+) kB/.exec(line);
      if (pss) kinds[kind] += Number(pss[1]);
    }
  } catch {
    // The process ended in between: it counts nothing.
  }
  return { name: exe.split('/').pop(), kinds };
}

async function measure(h, binary, args, pixels) {
  const start = performance.now();
  const proc = spawn(binary, args, { env: h.env, stdio: 'ignore' });
  const waiter = spawn(join(BUILD, 'tsl-wait-paint'), pixels, { env: h.env, stdio: 'ignore' });
  const code = await new Promise((r) => waiter.on('exit', r));
  const paint = performance.now() - start;
  if (code !== 0) {
    proc.kill();
    throw new Error(`${binary}: the pixels ${pixels.join(' ')} never showed (tsl-wait-paint ended with ${code})`);
  }
  await sleep(2500);
  const pids = [proc.pid, ...children(proc.pid)];
  const pss = pids.reduce((n, p) => n + pssKiB(p), 0);
  const where = pids.map(pssByKind);
  // The PDF libraries the program's own process has loaded at start: printing's, which it needs
  // only once something is printed.
  const pdfLibraries = [...new Set(readFileSync(`/proc/${proc.pid}/maps`, 'utf8').split('\n')
    .map((l) => /\/(lib(?:poppler|qpdf)[^/]*\.so[^/]*)$/.exec(l)?.[1]).filter(Boolean))];
  proc.kill();
  await new Promise((r) => proc.on('exit', r));
  await sleep(500);
  return { paint, pss: pss / 1024, processes: pids.length, where, pdfLibraries };
}

// Every run gives a figure or the benchmark fails, so this is the median of measured runs only.
const median = (xs) => {
  if (!xs.every(Number.isFinite)) throw new Error(`not a measured figure among ${xs}`);
  return xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
};

const h = new Harness();
await h.start();
try {
  const pixels = await pagePixels(h);
  console.log(`first paint: the pixels ${pixels.join(' ')} (toolbar, document)`);
  const results = { tessaline: [], bare: [] };
  for (let i = 0; i < RUNS; i++) {
    results.tessaline.push(await measure(h, APP, [], pixels));
    results.bare.push(await measure(h, join(BUILD, 'tsl-bare-webview'), ['about:blank'], ['300', '300', 'ffffff']));
  }
  const show = (name, r) => `${name}: first paint ${median(r.map((x) => x.paint)).toFixed(0)} ms, ` +
    `memory ${median(r.map((x) => x.pss)).toFixed(0)} MiB PSS over ${r[0].processes} processes`;
  console.log(`start-up, median of ${RUNS}`);
  console.log(`  ${show('Tessaline        ', results.tessaline)}`);
  console.log(`  ${show('bare WebKitGTK   ', results.bare)}`);
  const t = median(results.tessaline.map((x) => x.paint)) / median(results.bare.map((x) => x.paint));
  const m = median(results.tessaline.map((x) => x.pss)) - median(results.bare.map((x) => x.pss));
  // Where the memory goes, from the last run of each, process by process.
  console.log('where the memory goes (last run; MiB PSS: anonymous, program image, libraries, other files)');
  for (const [name, r] of [['Tessaline', results.tessaline], ['bare WebKitGTK', results.bare]]) {
    for (const { name: proc, kinds } of r[r.length - 1].where) {
      const mib = (k) => (kinds[k] / 1024).toFixed(1);
      console.log(`  ${name}, ${proc}: ${mib('anonymous')}, ${mib('program')}, ${mib('libraries')}, ${mib('files')}`);
    }
  }
  console.log(`  PDF libraries in the program's process at start: ${results.tessaline[0].pdfLibraries.join(', ') || 'none'}`);
  console.log(`  ratio of paint times ${t.toFixed(2)} (goal <= 1.1), extra memory ${m.toFixed(0)} MiB (goal <= 40)`);
} finally {
  await h.stop();
}

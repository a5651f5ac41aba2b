// Launch to first paint, and memory of all processes, for the shipped program next to a bare
// WebKitGTK window showing an empty page. Each runs alone in a private X server.
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { Harness, APP, BUILD, sleep } from '../tests/lib/harness.mjs';
import { children } from './procs.mjs';

const RUNS = Number(process.env.RUNS || 5);

function pssKiB(pid) {
  try {
    const m = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+) kB/m);
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;
  }
}

async function measure(h, binary, args, pixels) {
  const start = performance.now();
  const proc = spawn(binary, args, { env: h.env, stdio: 'ignore' });
  const waiter = spawn(join(BUILD, 'tsl-wait-paint'), pixels, { env: h.env, stdio: 'ignore' });
  const code = await new Promise((r) => waiter.on('exit', r));
  const paint = performance.now() - start;
  await sleep(2500);
  const pids = [proc.pid, ...children(proc.pid)];
  const pss = pids.reduce((n, p) => n + pssKiB(p), 0);
  proc.kill();
  await new Promise((r) => proc.on('exit', r));
  await sleep(500);
  return { paint: code === 0 ? paint : NaN, pss: pss / 1024, processes: pids.length };
}

const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const h = new Harness();
await h.start();
try {
  const results = { tessaline: [], bare: [] };
  for (let i = 0; i < RUNS; i++) {
    // The toolbar's grey and the document's white stand on screen only once the page has painted.
    results.tessaline.push(await measure(h, APP, [], ['600', '20', 'f4f4f6', '300', '300', 'ffffff']));
    results.bare.push(await measure(h, join(BUILD, 'tsl-bare-webview'), ['about:blank'], ['300', '300', 'ffffff']));
  }
  const show = (name, r) => `${name}: first paint ${median(r.map((x) => x.paint)).toFixed(0)} ms, ` +
    `memory ${median(r.map((x) => x.pss)).toFixed(0)} MiB PSS over ${r[0].processes} processes`;
  console.log(`start-up, median of ${RUNS}`);
  console.log(`  ${show('Tessaline        ', results.tessaline)}`);
  console.log(`  ${show('bare WebKitGTK   ', results.bare)}`);
  const t = median(results.tessaline.map((x) => x.paint)) / median(results.bare.map((x) => x.paint));
  const m = median(results.tessaline.map((x) => x.pss)) - median(results.bare.map((x) => x.pss));
  console.log(`  ratio of paint times ${t.toFixed(2)} (goal <= 1.1), extra memory ${m.toFixed(0)} MiB (goal <= 30)`);
} finally {
  await h.stop();
}

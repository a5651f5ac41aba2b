// The processes of a running application, for the memory figures: the engine starts its web and
// network processes as children of the application.
import { readFileSync, readdirSync } from 'node:fs';

export function children(pid) {
  const out = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === pid) out.push(Number(entry), ...children(Number(entry)));
    } catch {
      // gone meanwhile
    }
  }
  return out;
}

// Processor ticks of every thread of the given processes, summed by the part of the engine each
// thread belongs to: the page's own thread, painting and compositing (the compositor, the painting
// workers and, without a graphics card, the software GL that draws for them), and the rest.
export function threadTicks(pids) {
  const out = { page: 0, painting: 0, other: 0 };
  for (const pid of pids) {
    let tasks = [];
    try {
      tasks = readdirSync(`/proc/${pid}/task`);
    } catch {
      continue;
    }
    for (const tid of tasks) {
      try {
        const stat = readFileSync(`/proc/${pid}/task/${tid}/stat`, 'utf8');
        const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
        const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
        const ticks = Number(f[11]) + Number(f[12]);
        if (name === 'WebKitWebProces') out.page += ticks;
        else if (/llvmpipe|Compositor|Skia|Paint/i.test(name)) out.painting += ticks;
        else out.other += ticks;
      } catch {
        // gone meanwhile
      }
    }
  }
  return out;
}

// A process's proportional share of memory, in KiB; 0 for one gone meanwhile.
export function pssKiB(pid) {
  try {
    const m = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+) kB/m);
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;
  }
}

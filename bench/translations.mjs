// Memory with the World English Bible loaded beside the KJV, against the KJV alone: PSS of the
// program's processes (the web process holds both texts), in the same window, once the KJV is in
// and again once the WEB is in too, over a few launches; the WEB is loaded as a lookup in it does.
import { Harness, bibleLoaded, sleep } from '../tests/lib/harness.mjs';
import { children, pssKiB } from './procs.mjs';

const RUNS = Number(process.env.RUNS || 3);


// Every process under the driver: the program and the engine's.
const pss = (h) => children(h.driver.pid).reduce((n, p) => n + pssKiB(p), 0) / 1024;

// After a collection, so that what the parse left behind is not counted.
const settled = async (s) => {
  await s.run('if (typeof GCController !== "undefined") GCController.collect();');
  await sleep(1500);
};

const median = (xs) => xs.slice().sort((a, b) => a - b)[xs.length >> 1];
const h = new Harness();
await h.start();
const kjv = [];
const both = [];
try {
  for (let i = 0; i < RUNS; i++) {
    const s = await h.launch();
    try {
      await bibleLoaded(s);
      await settled(s);
      kjv.push(pss(h));
      await s.run("await (await import('./bible.js')).loadBible('WEB')");
      await settled(s);
      both.push(pss(h));
    } finally {
      await s.quit();
    }
  }
} finally {
  await h.stop();
}
const a = median(kjv);
const b = median(both);
console.log(`KJV alone: ${a.toFixed(1)} MiB PSS (runs: ${kjv.map((x) => x.toFixed(1)).join(' ')})`);
console.log(`KJV and WEB: ${b.toFixed(1)} MiB PSS (runs: ${both.map((x) => x.toFixed(1)).join(' ')}); the WEB adds ${(b - a).toFixed(1)} MiB`);

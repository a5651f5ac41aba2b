// What the program keeps of the writer's work and window between runs: a draft of every unsaved
// document, brought back after the whole program was killed; and the window's size and the Bible
// panel's state. The XDG folders are the harness's own, kept across the restarts of one test.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Harness, APP, BUILD, grant, sleep, waitUntil } from '../lib/harness.mjs';

const h = new Harness();
before(() => h.start());
after(() => h.stop());

const alive = (pid) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
};
const children = (pid) => execFileSync('ps', ['-o', 'pid=,comm=', '--ppid', String(pid)]).toString()
  .split('\n').map((l) => l.trim().split(/\s+/)).filter((p) => p.length === 2);
const appPid = () => Number(children(h.driver.pid).filter(([, comm]) => /^tessaline/.test(comm)).pop()[0]);
const killed = async (pid) => {
  process.kill(pid, 'SIGKILL');
  while (alive(pid)) await sleep(50);
};
const windowOf = async (pid) =>
  (await h.searchWindows('--sync', '--onlyvisible', '--pid', String(pid), '--name', '^Tessaline$')).split('\n').pop();
const closeWindow = (id) => new Promise((resolve, reject) => {
  const p = spawn(join(BUILD, 'tsl-wm-close'), [id], { env: h.env, stdio: 'ignore' });
  p.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`tsl-wm-close exited with ${code}`))));
});

// The drafts on disk now: file name and text.
const drafts = () => (existsSync(h.drafts) ? readdirSync(h.drafts) : [])
  .filter((f) => f.endsWith('.draft')).map((f) => ({ file: join(h.drafts, f), text: readFileSync(join(h.drafts, f), 'utf8') }));
async function until(fn, what, ms = 15000) {
  for (const end = Date.now() + ms; Date.now() < end; await sleep(100)) {
    const v = fn();
    if (v) return v;
  }
  throw new Error(`timed out waiting for ${what}`);
}
const draftWith = (text) => until(() => drafts().find((d) => d.text.includes(text)), `a draft with "${text}"`);

// A document as Open leaves it: loaded from the file, clean, with its path, which the window was given.
const opened = async (s, path) => {
  await grant(s, path);
  await s.run(`const m = await import('./app/file.js');
    await m.loadDocument({ kind: 'html', content: args[1] }, { path: args[0] });`, path, readFileSync(path, 'utf8'));
};
const page = (s) => s.run(`const m = await import('./main.js');
  return { html: m.editor.getHTML(), path: m.state.filePath, dirty: m.state.dirty,
    edited: document.getElementById('status-dirty').textContent,
    info: document.getElementById('status-info')?.textContent ?? '' };`);
const info = (s) => waitUntil(s, "return document.getElementById('status-info').textContent");
const type = async (s, text) => {
  await s.click('#editor');
  await s.run("const m = await import('./main.js'); m.editor.focus(); document.getSelection().collapse(m.editor.el, m.editor.el.childNodes.length);");
  await s.type('#editor', text);
  await waitUntil(s, "return (await import('./main.js')).state.dirty");
};

// The program killed outright, with a document edited past the draft's delay.
async function killedWhileEditing(file, typed) {
  const s = await h.launch();
  const pid = appPid();
  try {
    if (file) await opened(s, file);
    await type(s, typed);
    await draftWith(typed);
  } finally {
    if (alive(pid)) await killed(pid);
    await s.quit().catch(() => {});
  }
}

describe('drafts', () => {
  test('killed with unsaved changes: the next start brings them back, edited, with its path; Save then removes the draft', async () => {
    const file = h.path('sermon.html');
    writeFileSync(file, '<p>Saved words</p>');
    await killedWhileEditing(file, ' and unsaved ones');
    assert.equal(readFileSync(file, 'utf8'), '<p>Saved words</p>', 'the writer\'s file is untouched');
    assert.equal(drafts().length, 1);

    const s = await h.launch({ keepDrafts: true });
    try {
      await info(s);
      const back = await page(s);
      assert.match(back.html, /Saved words and unsaved ones/);
      assert.equal(back.path, file);
      assert.equal(back.dirty, true);
      assert.match(back.edited, /Edited/);
      assert.match(back.info, /^Recovered unsaved changes from \d\d:\d\d\.$/);
      assert.equal(readFileSync(file, 'utf8'), '<p>Saved words</p>');
      assert.equal(drafts().length, 1, 'the draft stays until the writer saves or discards');

      await s.run("await (await import('./app/file.js')).saveDoc()");
      assert.match(readFileSync(file, 'utf8'), /and unsaved ones/);
      await until(() => drafts().length === 0, 'the draft removed by the save');
    } finally {
      await s.quit().catch(() => {});
    }
  });

  test('a draft older than the file saved at its path since is not brought back: it stays where it is, named', async () => {
    const file = h.path('changed.html');
    writeFileSync(file, '<p>First</p>');
    await killedWhileEditing(file, ' typed');
    const [draft] = drafts();
    // Saved since, by this program or another: the file is newer than the draft.
    writeFileSync(file, '<p>Saved again, with more</p>');
    const s = await h.launch({ keepDrafts: true });
    try {
      const said = await info(s);
      assert.equal(said, `An older draft of changed.html was left in ${h.drafts}.`);
      const back = await page(s);
      assert.equal(back.html, '');
      assert.equal(back.dirty, false);
      assert.equal(readFileSync(file, 'utf8'), '<p>Saved again, with more</p>');
      assert.deepEqual(drafts().map((d) => d.file), [draft.file], 'the older draft stays where it was');
    } finally {
      await s.quit().catch(() => {});
    }
  });

  test('Close without Saving removes the draft; a clean document has none', async () => {
    const s = await h.launch();
    const pid = appPid();
    const id = await windowOf(pid);
    try {
      await type(s, 'given up');
      await draftWith('given up');
      await closeWindow(id);
      await h.focusWindow('Unsaved changes');
      await h.xdotool('key', 'alt+w');
      await until(() => !alive(pid), 'the window closed');
      assert.deepEqual(drafts(), []);
    } finally {
      await s.quit().catch(() => {});
    }
  });

  // A recovered draft's file is given to the window that takes it back: a path the page named without
  // being given it must not come back that way.
  test('a draft names the document\'s file only when the window was given it', async () => {
    const s = await h.launch();
    const pid = appPid();
    try {
      await s.run("const m = await import('./main.js'); m.state.filePath = args[0]; m.refreshStatus();", h.path('named.html'));
      await type(s, 'named by the page alone');
      const draft = await draftWith('named by the page alone');
      assert.equal(JSON.parse(draft.text.split('\n')[0]).path, null);
    } finally {
      if (alive(pid)) await killed(pid);
      await s.quit().catch(() => {});
      // Not for the next start to bring back.
      rmSync(h.drafts, { recursive: true, force: true });
    }
  });

  test('a draft that cannot be read stays where it is, the status bar names it, and the program starts', async () => {
    mkdirSync(h.drafts, { recursive: true });
    const broken = join(h.drafts, 'broken.draft');
    writeFileSync(broken, 'not a draft at all');
    const s = await h.launch({ keepDrafts: true });
    try {
      await info(s);
      const back = await page(s);
      assert.equal(back.dirty, false);
      assert.ok(back.info.includes(`Couldn't recover the draft ${broken}`), back.info);
      assert.equal(readFileSync(broken, 'utf8'), 'not a draft at all');
    } finally {
      await s.quit().catch(() => {});
    }
    assert.ok(existsSync(broken), 'still there after the window closed');
  });

  test('two windows killed: both drafts come back, the newest in the starting window, the other in a window of its own', async () => {
    // The first window, driven; the second a plain start typed into as a writer would.
    const s = await h.launch();
    const first = appPid();
    const second = spawn(APP, [], { env: h.env, stdio: 'ignore' });
    let recovering = null;
    try {
      await type(s, 'from the first window');
      const older = await draftWith('from the first window');
      const id = await windowOf(second.pid);
      await h.xdotool('mousemove', '--window', id, '400', '300');
      await h.xdotool('type', '--delay', '15', 'from the second window');
      await draftWith('from the second window');
      await killed(first);
      await killed(second.pid);
      await s.quit().catch(() => {});

      const again = await h.launch({ keepDrafts: true });
      try {
        await info(again);
        assert.match((await page(again)).html, /from the second window/);
        // The other draft went to a program of its own, which holds it.
        recovering = await until(() => readdirSync('/proc').filter((p) => /^\d+$/.test(p)).find((p) => {
          try {
            return readFileSync(`/proc/${p}/cmdline`, 'utf8').includes(`--recover=${older.file}`);
          } catch {
            return false;
          }
        }), 'a window started for the older draft');
        await windowOf(recovering);
        const lock = older.file.replace(/\.draft$/, '.lock');
        await until(() => {
          try {
            execFileSync('flock', ['-n', lock, 'true']);
            return false;
          } catch {
            return true;
          }
        }, 'the older draft owned by its window');
        assert.equal(drafts().length, 2);
      } finally {
        await again.quit().catch(() => {});
      }
    } finally {
      if (alive(first)) process.kill(first, 'SIGKILL');
      if (second.exitCode === null) second.kill('SIGKILL');
      if (recovering) process.kill(Number(recovering), 'SIGKILL');
    }
  });
});

// A draft as the program writes it: one line of what the shell knows, then the page's copy.
function writeDraft(name, text, minutesAgo) {
  mkdirSync(h.drafts, { recursive: true });
  const time = (Date.now() - minutesAgo * 60000) * 1000;
  const head = { format: 'tessaline-draft', version: 1, time, path: null, base: null };
  const doc = { kind: 'html', content: `<p>${text}</p>`, path: null, dirty: true };
  const file = join(h.drafts, `${name}.draft`);
  writeFileSync(file, `${JSON.stringify(head)}\n${JSON.stringify(doc)}`);
  return file;
}

// The processes started to bring back a draft, by the draft each holds.
const recovering = () => readdirSync('/proc').filter((p) => /^\d+$/.test(p)).flatMap((p) => {
  try {
    const arg = readFileSync(`/proc/${p}/cmdline`, 'utf8').split('\0').find((a) => a.startsWith('--recover='));
    return arg ? [{ pid: Number(p), draft: arg.slice('--recover='.length) }] : [];
  } catch {
    return [];
  }
});

describe('drafts within bounds', () => {
  test('ten drafts: the newest here, three in windows of their own at once, the rest listed to bring back one by one', async () => {
    rmSync(h.drafts, { recursive: true, force: true });
    const files = Array.from({ length: 10 }, (_, i) => writeDraft(`d${i}`, `draft number ${i}`, i + 1));
    const s = await h.launch({ keepDrafts: true });
    const started = [];
    try {
      await info(s);
      assert.match((await page(s)).html, /draft number 0/);
      const three = await until(() => (recovering().length >= 3 ? recovering() : null), 'three windows for drafts');
      started.push(...three.map((r) => r.pid));
      assert.deepEqual(three.map((r) => r.draft).sort(), files.slice(1, 4).sort(), 'the next newest');
      await waitUntil(s, "return document.getElementById('drafts-button').textContent === '6 more unsaved drafts'");
      assert.equal(recovering().length, 3, 'no more than start at once');
      await s.click('#drafts-button');
      const listed = await s.run("return [...document.querySelectorAll('#drafts-menu button')].map((b) => b.dataset.file)");
      assert.deepEqual(listed, files.slice(4));
      await s.click(`#drafts-menu button[data-file="${files[7]}"]`);
      const brought = await until(() => recovering().find((r) => r.draft === files[7]), 'a window for the chosen draft', 60000);
      started.push(brought.pid);
      await waitUntil(s, "return document.getElementById('drafts-button').textContent === '5 more unsaved drafts'");
    } finally {
      for (const pid of [...started, ...recovering().map((r) => r.pid)]) if (alive(pid)) process.kill(pid, 'SIGKILL');
      await s.quit().catch(() => {});
      rmSync(h.drafts, { recursive: true, force: true });
    }
  });

  test('a draft that cannot be written is told once, and again when drafts work again', async () => {
    // No one, root included, can make the drafts folder where a file stands in its place.
    const data = join(h.env.XDG_DATA_HOME, 'tessaline');
    rmSync(data, { recursive: true, force: true });
    mkdirSync(h.env.XDG_DATA_HOME, { recursive: true });
    writeFileSync(data, 'in the way');
    const s = await h.launch({ keepDrafts: true });
    try {
      await type(s, 'words to keep');
      assert.equal(await info(s), "Unsaved changes can't be kept as a draft: Not a directory (os error 20).");
      rmSync(data);
      await type(s, ' and more');
      assert.equal(await waitUntil(s, `const t = document.getElementById('status-info').textContent;
        return t.includes('again') ? t : null`), 'Unsaved changes are kept as a draft again.');
      await draftWith('and more');
    } finally {
      await s.quit().catch(() => {});
      rmSync(data, { recursive: true, force: true });
    }
  });
});

describe('a remembered window', () => {
  const geometry = async (pid) => {
    const out = await h.xdotool('getwindowgeometry', await windowOf(pid));
    return out.match(/Geometry: (\d+x\d+)/)[1];
  };
  const panelShown = (s) => s.run("return !document.getElementById('bible-panel').hidden");

  test('the size and the Bible panel are kept across a restart; a broken settings file gives the defaults', async () => {
    const settings = join(h.env.XDG_CONFIG_HOME, 'tessaline', 'settings.ini');
    let s = await h.launch();
    const defaults = await geometry(appPid());
    const shownByDefault = await panelShown(s);
    await h.xdotool('windowsize', await windowOf(appPid()), '901', '702');
    await s.run("await (await import('./main.js')).toggleBible()");
    assert.equal(await panelShown(s), !shownByDefault);
    // The view has the new size once the window had it.
    await waitUntil(s, 'return innerWidth === 901 && innerHeight === 702');
    await s.quit();
    await until(() => existsSync(settings), 'the settings written');

    s = await h.launch();
    try {
      assert.equal(await geometry(appPid()), '901x702');
      assert.equal(await panelShown(s), !shownByDefault);
    } finally {
      await s.quit();
    }

    // A size written for a larger screen (or by hand) fits this one; a kept size smaller than the
    // window's least is the least.
    for (const [kept, fits] of [['32767', (w, hh) => w <= 1600 && hh <= 1000], ['120', (w, hh) => w >= 600 && hh >= 400]]) {
      writeFileSync(settings, `[window]\nwidth=${kept}\nheight=${kept}\nmaximized=false\n`);
      s = await h.launch();
      try {
        const [w, hh] = (await geometry(appPid())).split('x').map(Number);
        assert.ok(fits(w, hh), `kept ${kept}: ${w}x${hh}`);
      } finally {
        await s.quit();
      }
    }

    writeFileSync(settings, '[window\nwidth=oops\n\u0000');
    s = await h.launch();
    try {
      assert.equal(await geometry(appPid()), defaults);
      assert.equal(await panelShown(s), shownByDefault);
    } finally {
      await s.quit();
    }
  });
});

describe('a window remembered as it changes', () => {
  test('killed outright after a change of size: the next start has that size', async () => {
    const settings = join(h.env.XDG_CONFIG_HOME, 'tessaline', 'settings.ini');
    const s = await h.launch();
    const pid = appPid();
    try {
      await h.xdotool('windowsize', await windowOf(pid), '933', '611');
      await until(() => existsSync(settings) && /width=933/.test(readFileSync(settings, 'utf8')), 'the new size written');
      await killed(pid);
    } finally {
      await s.quit().catch(() => {});
    }
    const again = await h.launch();
    try {
      const out = await h.xdotool('getwindowgeometry', await windowOf(appPid()));
      assert.equal(out.match(/Geometry: (\d+x\d+)/)[1], '933x611');
    } finally {
      await again.quit();
    }
  });
});

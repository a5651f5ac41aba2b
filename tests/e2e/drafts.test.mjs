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

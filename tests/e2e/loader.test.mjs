// The loader that every opened, pasted or dropped piece of HTML passes, in the real engine: what it
// keeps, what it leaves out, and that published attack strings neither run nor survive in the page.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { appForFile, ROOT, pageTimersPassed } from '../lib/harness.mjs';

const { h, s } = appForFile();

const CORPUS = join(ROOT, '..', 'shared', 'hostile-corpus.json');
const QUOTE = 'border-left:3px solid #b23a1f;margin:1em 0;padding-left:1em;color:inherit;';
const CITE = 'display:block;font-style:normal;opacity:.7;font-size:.85em;';

// Loads markup as a document; gives what the editor then holds and how much was left out.
const load = (html) => s.run(`const { editor } = await import('./main.js');
  const removed = editor.setHTML(args[0]);
  return { html: editor.getHTML(), removed };`, html);

// Installed in the page: lists whatever in the editor (or in markup given to it) breaks the rules
// a loaded document must keep, and records any dialog function a payload would call.
const installChecks = () => s.run(`
  window.__ran = [];
  for (const name of ['alert', 'confirm', 'prompt', 'print']) window[name] = (...a) => { __ran.push(name + ':' + a.join()); };
  const asParsed = (v) => v.replace(/^[\\u0000-\\u0020]+|[\\u0000-\\u0020]+$/g, '').replace(/[\\t\\n\\r]/g, '');
  const scheme = (v) => (/^([a-z][a-z0-9+.-]*):/i.exec(v) || [])[1];
  const FORBIDDEN = new Set(['script', 'style', 'iframe', 'frame', 'frameset', 'object', 'embed', 'applet', 'form',
    'input', 'button', 'textarea', 'select', 'base', 'link', 'svg', 'math', 'template', 'noscript', 'video', 'audio', 'title']);
  window.__violations = (root) => {
    const bad = [];
    for (const el of root.querySelectorAll('*')) {
      const tag = el.localName;
      if (el.namespaceURI !== 'http://www.w3.org/1999/xhtml' || FORBIDDEN.has(tag)) bad.push('<' + tag + '>');
      if (tag === 'meta' && (el.attributes.length !== 1 || el.getAttribute('charset') !== 'utf-8')) bad.push(el.outerHTML);
      for (const { name, value } of el.attributes) {
        const v = asParsed(value);
        // The only classes kept are the editor's own, each on its own element with its one value.
        const own = name === 'class' && ((tag === 'p' && value === 'pre') || (tag === 'span' && value === 'Apple-tab-span'));
        if (/^on/i.test(name) || (name === 'class' && !own) || name === 'id') bad.push(tag + '@' + name);
        else if (name === 'href' && !/^(https?|mailto)$/i.test(scheme(v) || '')) bad.push('href=' + value);
        else if (name === 'src' && (scheme(v) ? !/^(https?:|data:image\\/)/i.test(v) : /^[\\/\\\\]{2}/.test(v))) bad.push('src=' + value);
        else if (name === 'style' && /(?:^|;)\\s*(?:position|z-index|transform|cursor|content)\\s*:|expression|behavio|binding|javascript|url\\((?!"data:image\\/)/i.test(value)) bad.push('style=' + value);
        else if (!['style', 'title', 'dir', 'lang', 'align', 'href', 'src', 'alt', 'width', 'height', 'border', 'cellpadding',
          'cellspacing', 'colspan', 'rowspan', 'scope', 'span', 'start', 'type', 'reversed', 'value', 'color', 'face', 'size',
          'charset'].includes(name)) bad.push(tag + '@' + name);
      }
    }
    return bad;
  };`);

describe('what a document keeps', () => {
  test('safe formatting stays as written; unsafe styles, sources, classes and metas go and are counted', async () => {
    const cases = [
      // [markup, what the editor holds afterwards, whether anything was left out]
      [`<blockquote style="${QUOTE}">Jesus wept. <cite style="${CITE}">— John 11:35 (KJV)</cite></blockquote>`,
        `<blockquote style="${QUOTE}">Jesus wept. <cite style="${CITE}">— John 11:35 (KJV)</cite></blockquote>`, false],
      ['<p style="font: italic 12px Georgia; text-decoration: underline; background: #fff; list-style: square; width: 50%">a</p>',
        '<p style="font: italic 12px Georgia; text-decoration: underline; background: #fff; list-style: square; width: 50%">a</p>', false],
      ['<p style="position:fixed;top:0;left:0;z-index:99;width:100%;color:red">cover</p>', '<p style="width: 100%; color: red;">cover</p>', true],
      ['<p style="transform: rotate(3deg); font-weight: bold !important">t</p>', '<p style="font-weight: bold !important;">t</p>', true],
      ['<p style="background-image: url(\'javascript:alert(1)\'); color: blue">u</p>', '<p style="color: blue;">u</p>', true],
      ['<p style="background-image: url(https://example.org/t.png)">u</p>', '<p>u</p>', true],
      ['<p style="background-image: url(data:image/png;base64,AAAA)">d</p>', '<p style="background-image: url(data:image/png;base64,AAAA)">d</p>', false],
      ['<p style="width: expression(alert(1)); behavior: url(x.htc); -moz-binding: url(x.xml#x)">e</p>', '<p>e</p>', true],
      // Declarations the engine's parser ignores leave the page too, so no text of them is kept.
      ['<p style="color: red; position: fixed !ie; user-modify: read-only">i</p>', '<p style="color: red;">i</p>', true],
      ['<p class="toolbar" id="editor">dressed up</p>', '<p>dressed up</p>', true],
      // What the editor itself writes keeps its class: a plain-text line, the engine's tab span.
      ['<p class="pre">\ta  b</p><p>x<span class="Apple-tab-span" style="white-space:pre">\t</span>y</p>',
        '<p class="pre">\ta  b</p><p>x<span class="Apple-tab-span" style="white-space:pre">\t</span>y</p>', false],
      ['<p class="pre note">a</p><span class="pre">b</span><p class="Apple-tab-span">c</p>', '<p>a</p><span>b</span><p>c</p>', true],
      // A picture on another host is never fetched: its address stands in its place.
      ['<img src="https://example.org/a.png" alt="web"><img src="pics/a b.png" alt="relative"><img src="data:image/gif;base64,R0lGOD">',
        '[Picture: https://example.org/a.png]<img src="pics/a b.png" alt="relative"><img src="data:image/gif;base64,R0lGOD">', false],
      ['<img src=" \tjava\nscript:alert(1)"><img src="data:text/html,x"><img src="//example.org/x.png"><img src="file:///etc/passwd">',
        '<img><img>[Picture: //example.org/x.png]<img>', true],
      ['<img src="  h&#9;ttps://example.org/x.png ">', '[Picture: https://example.org/x.png]', false],
      ['<a href="jav ascript:alert(1)">a</a> <a href="mailto:a@b.c">m</a>', '<a>a</a> <a href="mailto:a@b.c">m</a>', true],
      ['<meta charset="UTF-8"><p>x</p>', '<meta charset="utf-8"><p>x</p>', false],
      ['<meta charset="iso-8859-1"><meta http-equiv="refresh" content="0;url=https://example.org/"><p>x</p>', '<p>x</p>', true],
      ['<table border="1" cellpadding="4" cellspacing="0" width="80%"><colgroup><col width="30"></colgroup><tbody><tr><th width="40%">h</th><td width="60">c</td></tr></tbody></table>',
        '<table border="1" cellpadding="4" cellspacing="0" width="80%"><colgroup><col width="30"></colgroup><tbody><tr><th width="40%">h</th><td width="60">c</td></tr></tbody></table>', false],
      // A whole document gives its body alone, without the white space around its blocks.
      ['<!doctype html>\n<html>\n<head>\n<meta charset="utf-8">\n</head>\n<body>\n<p>exported</p>\n</body>\n</html>\n',
        '<p>exported</p>', false],
      ['<p>text <!-- a note --> <section>unwrapped</section></p>', '<p>text  </p>unwrapped<p></p>', true],
    ];
    for (const [markup, expected, leftOut] of cases) {
      const { html, removed } = await load(markup);
      assert.equal(html, expected, markup);
      assert.equal(removed > 0, leftOut, `${markup}: ${removed}`);
      // What the loader lets in loads again unchanged: a saved document reopens without a word.
      assert.deepEqual(await load(html), { html, removed: 0 }, `again: ${markup}`);
    }
  });

  test('public attack strings run nothing, leave nothing unsafe in the page or in paste markup, and reload clean', async (t) => {
    if (!existsSync(CORPUS)) {
      t.skip(`no attack corpus at ${CORPUS}`);
      return;
    }
    const payloads = Object.values(JSON.parse(readFileSync(CORPUS, 'utf8')).payloads).flat();
    assert.ok(payloads.length > 400, `${payloads.length} payloads`);
    await installChecks();
    // The checks themselves catch markup that did not pass the loader.
    const control = await s.run(`const box = document.createElement('div');
      box.innerHTML = '<img src="x:" onerror="alert(0)"><p class="c" style="position: fixed">p</p>';
      await new Promise((r) => setTimeout(r, 500));
      const seen = [__ran.splice(0), __violations(box)];
      return seen;`);
    // The handler itself is stopped by the page's content security policy, a second wall.
    assert.deepEqual(control, [[], ['src=x:', 'img@onerror', 'p@class', 'style=position: fixed']]);
    const failures = [];
    for (let at = 0; at < payloads.length; at += 50) {
      const batch = payloads.slice(at, at + 50);
      const found = await s.run(`
        const { editor } = await import('./main.js');
        const { cleanHTML } = await import('./editor.js');
        const out = [];
        for (const [i, p] of args[0].entries()) {
          editor.setHTML(p);
          const bad = __violations(editor.el);
          const again = editor.setHTML(editor.getHTML());
          if (again !== 0) bad.push('reload left out ' + again);
          const t = document.createElement('template');
          t.innerHTML = cleanHTML(p);
          bad.push(...__violations(t.content).map((v) => 'paste ' + v));
          if (bad.length) out.push([args[1] + i, bad]);
        }
        await new Promise((r) => setTimeout(r, 300));
        return out;`, batch, at);
      failures.push(...found);
    }
    // Whatever a payload set off on a timer has had its turn by then.
    await pageTimersPassed(s, 700);
    const after = await s.run('return { ran: __ran, href: location.href, base: document.baseURI }');
    assert.deepEqual(after, { ran: [], href: 'tessaline://app/index.html', base: 'tessaline://app/index.html' });
    assert.deepEqual(failures.map(([i, bad]) => `#${i} ${payloads[i].slice(0, 80)}: ${bad.join(' | ')}`), []);
  });
});

describe('a large document parsed a part at a time', () => {
  // Each piece of markup followed by plain paragraphs, parsed with parts of a few hundred characters,
  // so that a part would end in or after almost every one of them: whatever the parser would carry
  // across an end (a formatting element left open, a comment, an attribute, a text area, a table, a
  // block still open) must keep it from ending there.
  const TRICKY = [
    '<p>plain</p>', '<p><b>bold left open</p><p>still bold</p>', '<div><p>in a div</p><p>still in it</p></div>',
    '<!-- a comment </p> --><p>after</p>', '<p title="a </p> inside">attribute</p>', '<textarea></p><p></textarea>',
    '<table><tr><td><p>cell</p></td></tr></table>', '<table><tr><td><p>open cell</p>', '<p>unclosed<p>paragraphs',
    '<pre>\nleading line</pre>', '<ul><li><p>item</p><ul><li>deeper</li></ul></li></ul>', '<blockquote><p>q</p>',
    '<a href="https://example.org"><p>link over blocks</p></a>', '<p>x</p><i data-tessaline-part></i>',
    '<h2>heading</h2>\n\n  <p>after blank text</p>', '<select><option></p></select>', '<script>"</p>"</script><p>s</p>',
    '<svg><p>foreign</p></svg>', '<font color=red><p>font</p>', '<nobr><p>nobr</p>', '<p>a<br></p>', '<form><p>form</p>',
  ];
  const filler = Array.from({ length: 6 }, (_, i) => `<p>filler ${i} with some words</p>`).join('\n');

  test('gives the nodes a whole parse gives, for tricky markup and every attack string', async () => {
    const payloads = existsSync(CORPUS) ? Object.values(JSON.parse(readFileSync(CORPUS, 'utf8')).payloads).flat() : [];
    const pieces = [...TRICKY, ...payloads.filter((p) => typeof p === 'string')];
    // The first case ends parts often: its pieces close all they open.
    const closed = TRICKY.filter((p) => !/open|unclosed|<blockquote><p>q<\/p>$|<font|<nobr|<form/.test(p));
    const cases = [[...closed, ...closed, ...closed, ...closed].map((p) => p + filler).join('\n'), ...pieces.map((p) => `${filler}${p}${filler}${filler}`)];
    const found = await s.run(`
      const { parseDocument, parseDocumentInParts } = await import('./document/loader.js');
      const out = [];
      for (const html of args[0]) {
        const whole = document.createElement('div');
        whole.append(...parseDocument(html).content.childNodes);
        const nodes = Array.from(parseDocumentInParts(html, 150, 300));
        const parts = new Set(nodes.map((n) => n.parentNode)).size;
        const inParts = document.createElement('div');
        inParts.append(...nodes);
        out.push({ same: whole.innerHTML === inParts.innerHTML, parts, head: html.slice(0, 300) });
      }
      return out;`, cases);
    const differ = found.filter((f) => !f.same).map((f) => f.head);
    assert.deepEqual(differ, []);
    // It did end parts: the long case in dozens, each of the others in more than one.
    assert.ok(found[0].parts > 30, `${found[0].parts} parts`);
    assert.ok(found.slice(1).every((f) => f.parts > 1), JSON.stringify(found.map((f) => f.parts)));
  });
});

describe('paste and drop', () => {
  test('pasted HTML (real Ctrl+C, Ctrl+V) goes through the loader; pasted plain text stays text', async () => {
    await s.run(`const { editor } = await import('./main.js'); editor.setHTML('<p>start</p>');
      const src = document.createElement('div');
      src.id = 'paste-source';
      src.innerHTML = '<p class="verse" style="position: fixed; top: 0; color: rgb(200, 0, 0)" title="t">Hello <b>bold</b> <a href="javascript:void(0)">js</a></p>';
      document.getElementById('bible-results').replaceChildren(src);
      const r = document.createRange(); r.selectNodeContents(src);
      getSelection().removeAllRanges(); getSelection().addRange(r);`);
    await h.focusWindow('Tessaline');
    await h.xdotool('key', 'ctrl+c');
    await h.keysLanded(s);
    await s.run(`const el = document.getElementById('editor'); el.focus();
      getSelection().collapse(el.querySelector('p').firstChild, 5);`);
    await h.xdotool('key', 'ctrl+v');
    await h.keysLanded(s);
    const pasted = await s.run(`const el = document.getElementById('editor');
      return { html: el.innerHTML, text: el.textContent, dirty: (await import('./main.js')).state.dirty,
        bad: [...el.querySelectorAll('[class], [style*="position"], [href^="javascript"]')].map((e) => e.outerHTML) }`);
    assert.deepEqual(pasted.bad, [], pasted.html);
    assert.match(pasted.html, /<b[^>]*>bold<\/b>/);
    assert.match(pasted.text.replace(/\u00a0/g, ' '), /^startHello bold js/);
    assert.equal(pasted.dirty, true);

    await s.run(`const { editor } = await import('./main.js'); editor.setHTML('<p>x</p>');
      const input = document.getElementById('search-input'); input.value = '<b>not bold</b>'; input.focus(); input.select();`);
    await h.xdotool('key', 'ctrl+c');
    await h.keysLanded(s);
    await s.run(`const el = document.getElementById('editor'); el.focus(); getSelection().collapse(el.querySelector('p').firstChild, 1);`);
    await h.xdotool('key', 'ctrl+v');
    await h.keysLanded(s);
    assert.equal(await s.run("return (await import('./main.js')).editor.getHTML()"), '<p>x&lt;b&gt;not bold&lt;/b&gt;</p>');
  });

  test('dropped HTML lands where it is dropped, cleaned; a move within the document is the engine\'s', async () => {
    const r = await s.run(`const { editor } = await import('./main.js'); editor.setHTML('<p>one two</p>');
      const el = document.getElementById('editor');
      const drop = (html) => {
        const text = el.querySelector('p').firstChild;
        const range = document.createRange(); range.setStart(text, 4); range.setEnd(text, 4);
        const at = range.getBoundingClientRect();
        const data = new DataTransfer();
        data.setData('text/html', html);
        const e = new DragEvent('drop', { dataTransfer: data, clientX: at.left + 1, clientY: at.top + at.height / 2,
          bubbles: true, cancelable: true });
        el.dispatchEvent(e);
        return e.defaultPrevented;
      };
      // A drag that starts in the document and its source went away before its end was told.
      el.querySelector('p').dispatchEvent(new DragEvent('dragstart', { bubbles: true }));
      const own = drop('<b class="own">moved</b>');
      const foreign = drop('<i class="x" style="z-index: 5; color: green" onmouseover="alert(1)">dropped</i><script>alert(2)</' + 'script>');
      return { own, foreign, html: el.innerHTML };`);
    // Dropped content takes the document's colours: its own colour goes with its unsafe parts.
    assert.deepEqual(r, { own: false, foreign: true, html: '<p>one&nbsp;<i>dropped</i>two</p>' });
  });
});

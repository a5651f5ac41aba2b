// What the Word and OpenDocument formats cost in the real application, on a 1 MB document: exporting
// to each format (through write_bytes) against saving the same text as HTML (through write_file);
// opening the .docx and the .odt (read_bytes and the import) against reading the HTML; and the first export's
// extra start: the loading of its library, which no start-up pays.
import { Harness, grant } from '../tests/lib/harness.mjs';
import { manuscript } from './doc.mjs';

// The manuscript as a document model: a heading every 20 paragraphs, a bold word in every third, a
// quotation every 50, a list every 40.
function model() {
  const blocks = [];
  manuscript().forEach((text, i) => {
    if (i % 20 === 0) blocks.push({ type: 'heading', level: 2, runs: [{ text: `Part ${i / 20 + 1}` }] });
    if (i % 50 === 25) {
      blocks.push({ type: 'quotation', verses: [{ text: '16', superscript: true }, { text: ' For God so loved the world' }],
        citation: '— John 3:16 (KJV)' });
    }
    if (i % 40 === 10) {
      blocks.push({ type: 'list', ordered: i % 80 === 10, items: [[{ type: 'paragraph', runs: [{ text }] }]] });
      return;
    }
    const [first, ...rest] = text.split(' ');
    blocks.push({ type: 'paragraph', runs: i % 3 ? [{ text }] : [{ text: first, bold: true }, { text: ` ${rest.join(' ')}` }] });
  });
  return { title: 'Manuscript', blocks };
}

const h = new Harness();
await h.start();
const s = await h.launch();
try {
  await grant(s, ...['html', 'docx', 'odt'].map((ext) => h.path(`doc.${ext}`)));
  const r = await s.run(`
    const [doc, dir] = args;
    const invoke = (cmd, a) => window.__SHELL__.core.invoke(cmd, a);
    const esc = (t) => t.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
    const runs = (rs) => rs.map((r) => r.bold ? '<b>' + esc(r.text) + '</b>' : r.superscript ? '<sup>' + esc(r.text) + '</sup>' : esc(r.text)).join('');
    const html = doc.blocks.map((b) => b.type === 'heading' ? '<h2>' + runs(b.runs) + '</h2>'
      : b.type === 'quotation' ? '<blockquote>' + runs(b.verses) + ' <cite>' + esc(b.citation) + '</cite></blockquote>'
      : b.type === 'list' ? (b.ordered ? '<ol><li>' : '<ul><li>') + runs(b.items[0][0].runs) + (b.ordered ? '</li></ol>' : '</li></ul>')
      : '<p>' + runs(b.runs) + '</p>').join('\\n');
    const base64 = (bytes) => {
      let binary = '';
      for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      return btoa(binary);
    };
    const time = async (body) => { const start = performance.now(); const v = await body(); return [performance.now() - start, v]; };
    const out = { htmlBytes: html.length };
    [out.saveHtml] = await time(() => invoke('write_file', { path: dir + '/doc.html', contents: html }));
    const { toDocx } = await import('./office/export-docx.js');
    const { toOdt } = await import('./office/export-odt.js');
    const { fromDocx } = await import('./office/import-docx.js');
    const { fromOdt } = await import('./office/import-odt.js');
    const { loadLibrary } = await import('./office/libraries.js');
    for (const [name, fn, lib] of [['docx', toDocx, 'docx'], ['odt', toOdt, 'fflate']]) {
      const [load] = await time(() => loadLibrary(lib));
      const exportOnce = () => time(async () => {
        const bytes = await fn(doc, { title: doc.title, paper: 'a4' });
        await invoke('write_bytes', { path: dir + '/doc.' + name, base64: base64(bytes) });
        return bytes.length;
      });
      const [first, size] = await exportOnce();
      const [second] = await exportOnce();
      out[name] = { load, first, second, size };
    }
    [out.loadMammoth] = await time(() => loadLibrary('mammoth'));
    [out.openHtml] = await time(() => invoke('read_file', { path: dir + '/doc.html' }));
    [out.openDocx, out.imported] = await time(async () => {
      const text = await invoke('read_bytes', { path: dir + '/doc.docx' });
      const { html } = await fromDocx(Uint8Array.from(atob(text), (c) => c.charCodeAt(0)));
      return html.length;
    });
    [out.openOdt, out.importedOdt] = await time(async () => {
      const text = await invoke('read_bytes', { path: dir + '/doc.odt' });
      const { html } = await fromOdt(Uint8Array.from(atob(text), (c) => c.charCodeAt(0)));
      return html.length;
    });
    return out;`, model(), h.path(''));
  const ms = (v) => `${v.toFixed(0)} ms`;
  console.log(`saving ${(r.htmlBytes / 1e6).toFixed(1)} MB as HTML (write_file): ${ms(r.saveHtml)}`);
  for (const name of ['docx', 'odt']) {
    const x = r[name];
    console.log(`exporting it as .${name} (${(x.size / 1e6).toFixed(2)} MB file, through write_bytes): ${ms(x.second)} ` +
      `(the first one ${ms(x.first)}); loading its library before the first export: ${ms(x.load)}`);
  }
  console.log(`opening the .docx (read_bytes and the import, ${(r.imported / 1e6).toFixed(1)} MB of HTML out): ${ms(r.openDocx)}; ` +
    `reading the HTML (read_file): ${ms(r.openHtml)}; loading the import's library before the first open: ${ms(r.loadMammoth)}`);
  console.log(`opening the .odt (read_bytes and the import, ${(r.importedOdt / 1e6).toFixed(1)} MB of HTML out): ${ms(r.openOdt)}`);
} finally {
  await s.quit();
  await h.stop();
}

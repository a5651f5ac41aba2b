// Loads markup in which "|" marks the caret, or "[" and "]" a selection, as a fresh clean document
// with an empty history, and gives the document the focus there.
export const loadMarked = (s, markup) => s.run(`
  const { editor, state, refreshStatus } = await import('./main.js');
  const el = document.getElementById('editor');
  editor.setHTML(args[0]);
  const points = [];
  const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
  const marked = [];
  for (let n = walker.nextNode(); n; n = walker.nextNode()) if (/[|\\[\\]]/.test(n.data)) marked.push(n);
  for (const n of marked) {
    for (let i = n.data.search(/[|\\[\\]]/); i >= 0; i = n.data.search(/[|\\[\\]]/)) {
      n.deleteData(i, 1);
      points.push([n, i]);
    }
    if (n.data === '') {
      const parent = n.parentNode;
      const index = Array.prototype.indexOf.call(parent.childNodes, n);
      for (const p of points) if (p[0] === n) { p[0] = parent; p[1] = index; }
      n.remove();
    }
  }
  editor.history.clear();
  state.dirty = false; refreshStatus();
  el.focus();
  const [a, b = a] = points.length ? points : [[el, 0]];
  getSelection().setBaseAndExtent(a[0], a[1], b[0], b[1]);`, markup);

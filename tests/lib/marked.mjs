// Loads markup in which "|" marks the caret, or "[" and "]" a selection, as a fresh clean document
// with an empty history, and gives the document the focus there. The marks are taken out before
// the document is loaded, and their places found again in the loaded document by the same path.
export const loadMarked = (s, markup) => s.run(`
  const { editor, state, refreshStatus } = await import('./main.js');
  const el = document.getElementById('editor');
  const template = document.createElement('template');
  template.innerHTML = args[0];
  const top = template.content;
  const points = [];
  const walker = document.createTreeWalker(top, NodeFilter.SHOW_TEXT);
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
  const path = ([node, offset]) => {
    const steps = [];
    for (let n = node; n !== top; n = n.parentNode) steps.unshift(Array.prototype.indexOf.call(n.parentNode.childNodes, n));
    return [steps, offset];
  };
  const paths = points.map(path);
  editor.setHTML(template.innerHTML);
  state.dirty = false; refreshStatus();
  el.focus();
  const at = ([steps, offset]) => [steps.reduce((n, i) => n.childNodes[i], el), offset];
  const [a, b = a] = paths.length ? paths.map(at) : [[el, 0]];
  getSelection().setBaseAndExtent(a[0], a[1], b[0], b[1]);`, markup);

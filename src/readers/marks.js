// One layer over the document for the marks drawn beside its text rather than in it: find's
// matches where the engine paints no highlight, and the quotation check's badges. The layer lies
// after the document, outside it, so nothing of a mark is ever part of the document or its saved
// form; one watcher redraws every kind of mark when the text flows anew (a wider window, the panel
// shown or hidden). Each kind has a group of its own in the layer.
let root = null;
let layer = null;
const groups = [];

function ensureLayer() {
  if (layer) return layer;
  layer = document.createElement('div');
  layer.id = 'doc-marks';
  layer.setAttribute('aria-hidden', 'true');
  root.after(layer);
  new ResizeObserver(() => {
    for (const group of groups) group.reflow();
  }).observe(root);
  return layer;
}

// A group of marks with this id; `reflow()` draws them again where the text now stands.
export function markGroup(id, reflow) {
  const el = document.createElement('div');
  el.id = id;
  ensureLayer().append(el);
  groups.push({ el, reflow });
  return el;
}

// Where a box given in the viewport's coordinates lies in the layer's: the document area scrolls
// the layer with the text.
export function layerOrigin() {
  const scroller = root.parentElement;
  const origin = scroller.getBoundingClientRect();
  return { left: scroller.scrollLeft - origin.left, top: scroller.scrollTop - origin.top };
}

export function initMarks(editor) {
  root = editor.el;
}

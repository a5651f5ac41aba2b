// The preview of a reference under the pointer: its first verses, beside the pointer, over the
// document. Display only; it reads the references the index found (reference-index.js).
import { escapeHTML, isLoaded, missingText, refDisplay, versesForRef, whenLoaded } from '../bible.js';
import { verseMarkup } from '../document/schema.js';
import { referencesNow } from './reference-index.js';
import { chosenTranslation } from './scripture-choice.js';


const TIP_MARGIN = 14;
const TIP_RIGHT = 12;
const TIP_ABOVE = 10;
const TIP_BELOW = 18;
let tip = null;
let tipHTML = '';

function tipElement() {
  if (!tip) tip = document.getElementById('ref-tip');
  return tip;
}

function caretFromPoint(x, y) {
  if (document.caretRangeFromPoint) {
    const range = document.caretRangeFromPoint(x, y);
    return range ? { node: range.startContainer, offset: range.startOffset } : null;
  }
  if (document.caretPositionFromPoint) {
    const pos = document.caretPositionFromPoint(x, y);
    return pos ? { node: pos.offsetNode, offset: pos.offset } : null;
  }
  return null;
}

function globalOffset(nodes, node, offset) {
  for (const span of nodes) {
    if (span.node === node) return span.start + offset;
  }
  return -1;
}

// In the writer's translation; one not loaded yet is asked for, and shows once the pointer moves
// again.
function showTip(ref, x, y) {
  const el = tipElement();
  const translation = chosenTranslation();
  if (!isLoaded(translation)) {
    whenLoaded(translation).catch(() => {});
    hideTip();
    return;
  }
  const verses = versesForRef(ref, translation).slice(0, 4);
  const body = verses.length === 0 ? escapeHTML(missingText(ref, translation))
    : verseMarkup(verses.map((v) => ({ verse: v.verse, html: escapeHTML(v.text) })));
  const html = `<div class="r">${escapeHTML(refDisplay(ref))} <span class="kjv">${translation}</span></div>` +
    `<div class="v">${body}</div>`;
  // While the pointer moves along one reference the content stays the same; setting it again
  // would only make the engine lay it out again in every frame.
  if (html !== tipHTML) {
    el.innerHTML = html;
    tipHTML = html;
  }
  el.classList.add('on');
  const w = el.offsetWidth;
  const h = el.offsetHeight;
  let left = x + TIP_RIGHT;
  let top = y - h - TIP_ABOVE;
  if (left + w + TIP_MARGIN > window.innerWidth) left = window.innerWidth - w - TIP_MARGIN;
  if (top < TIP_MARGIN) top = y + TIP_BELOW;
  el.style.left = `${Math.max(TIP_MARGIN, left)}px`;
  el.style.top = `${top}px`;
}

export function hideTip() {
  const el = tipElement();
  if (el) el.classList.remove('on');
}

function evaluate(x, y) {
  const { matches, nodes } = referencesNow();
  if (matches.length === 0) return hideTip();
  const caret = caretFromPoint(x, y);
  if (!caret) return hideTip();
  const pos = globalOffset(nodes, caret.node, caret.offset);
  if (pos < 0) return hideTip();
  const hit = matches.find((m) => m.start <= pos && m.end > pos);
  if (hit) showTip(hit.ref, x, y);
  else hideTip();
}

export function initReferenceHover(editorEl) {
  let requested = false;
  let x = 0;
  let y = 0;
  // Where the context menu opened: the preview would stand beside the menu, and the engine's own
  // moves of a pointer that stays there would bring it back, so it waits for the pointer to move.
  let menuAt = null;
  editorEl.addEventListener('mousemove', (e) => {
    if (menuAt) {
      if (e.clientX === menuAt.x && e.clientY === menuAt.y) return;
      menuAt = null;
    }
    if (requested) return;
    requested = true;
    x = e.clientX;
    y = e.clientY;
    requestAnimationFrame(() => {
      requested = false;
      if (!menuAt) evaluate(x, y);
    });
  });
  editorEl.addEventListener('contextmenu', (e) => {
    menuAt = { x: e.clientX, y: e.clientY };
    hideTip();
  });
  editorEl.addEventListener('mouseleave', hideTip);
  editorEl.addEventListener('scroll', hideTip, true);
  // A preview left standing while the user types covers the line being written; it comes back
  // when the pointer next moves over a reference.
  editorEl.addEventListener('keydown', hideTip);
  editorEl.addEventListener('input', hideTip);
  document.addEventListener('selectionchange', hideTip);
}

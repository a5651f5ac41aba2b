// The editor: the one way the page reads, replaces, formats and inserts into the document. Its
// public face is small: load and serialize, transact (one change made by the page, one undo step),
// insertHTML (the one insertion path for paste, drop, the panel and quoting), exec (formatting),
// undo and redo, busy, focus and the selection, and onUpdate / onPause (the one stream of changes).
// Behind it: the history (history.js), the loader (loader.js), the stream (changes.js), and the
// rules that keep a Scripture quotation whole, which live here with the insertion path.
import { Changes } from './editor/changes.js';
import { History, captureSelection, nodeLength } from './editor/history.js';
import {
  LARGE_CHARS, cleanHTML, cleanPasted, cleanTree, documentHTML, nextSlice, paragraphsToText, parseDocument,
  parseInert, renderedText, textMarkup, textToParagraphs,
} from './document/loader.js';
import { citationOf, isBlock, isQuotation, isSlice, isSplittable, quotationAt } from './document/schema.js';
import { ordinarySpaces, ordinaryTextSpaces } from './document/spaces.js';

export { cleanHTML, textMarkup };

// Where an edit came from, by the engine's input type or the page's own command name.
export function originOf(kind) {
  if (kind === 'insertFromPaste' || kind === 'insertFromPasteAsQuotation') return 'paste';
  if (kind === 'insertFromDrop' || kind === 'deleteByDrag') return 'drop';
  if (kind === 'historyUndo') return 'undo';
  if (kind === 'historyRedo') return 'redo';
  if (/^(?:insert|delete)/.test(kind)) return 'typing';
  return 'command';
}

// Pasted and dropped content is foreign just like an opened file: HTML enters through the same
// loader, plain text as the markup above, and both through the editor's one insertion path, which
// knows where a quotation may take them. A drag within the document moves content that was loaded
// already, and is left to the engine so that the move still removes it at its source.
function takeIncoming(editor) {
  const el = editor.el;
  let draggingOwn = false;
  el.addEventListener('dragstart', () => { draggingOwn = true; });
  // The drag's end goes to its source, which a move may have taken out of the document; the drop
  // ends it too.
  el.addEventListener('dragend', () => { draggingOwn = false; });
  document.addEventListener('drop', () => { draggingOwn = false; });
  const incoming = (data) => {
    if (!data) return null;
    const html = data.getData('text/html');
    if (html) return cleanPasted(html);
    const text = data.getData('text/plain');
    return text ? textMarkup(text) : null;
  };
  el.addEventListener('paste', (e) => {
    const markup = incoming(e.clipboardData);
    if (markup === null) return;
    e.preventDefault();
    editor.insertHTML(markup, { kind: 'insertFromPaste' });
  });
  el.addEventListener('drop', (e) => {
    if (draggingOwn) {
      editor.moveDropped(e);
      return;
    }
    const markup = incoming(e.dataTransfer);
    if (markup === null) return;
    e.preventDefault();
    const at = document.caretRangeFromPoint(e.clientX, e.clientY);
    el.focus();
    if (at && el.contains(at.commonAncestorContainer)) {
      const selection = window.getSelection();
      selection.removeAllRanges();
      selection.addRange(at);
    }
    editor.insertHTML(markup, { kind: 'insertFromDrop' });
  });
  // A cut takes what it removes: a selection reaching into a quotation removes the whole quotation,
  // so the whole quotation goes on the clipboard; one reaching from a verse into the citation keeps
  // the citation, so the citation stays off the clipboard too.
  el.addEventListener('cut', () => {
    const widened = editor.widenForQuotes();
    editor.cutWidened = !!widened && widened.first !== widened.last;
  });
}

// Blocks and quotations


function isBlank(el) {
  return el.textContent === '' && !el.querySelector('img,hr,table,video,audio');
}

function emptyParagraph() {
  const p = document.createElement('p');
  p.appendChild(document.createElement('br'));
  return p;
}

// The outermost quotation around the node: a quotation is never split or nested.
const outerQuote = quotationAt;
const isQuote = isQuotation;
const citeOf = citationOf;

// Whether the nodes hold a quotation.
const holdsQuote = (n) => n.nodeType === Node.ELEMENT_NODE &&
  (isQuotation(n) || Array.prototype.some.call(n.getElementsByTagName('blockquote'), isQuotation));

function enclosing(root, node, tag) {
  for (let n = node; n && n !== root; n = n.parentNode) {
    if (n.nodeType === Node.ELEMENT_NODE && n.localName === tag) return n;
  }
  return null;
}

// A quotation as the panel makes it, and as every edit must leave it: one citation, its last
// child with nothing shown after it, no quotation inside it or around it, verse numbers that are
// only numbers.
function quotationWhole(root, quote) {
  const cites = quote.getElementsByTagName('cite');
  if (cites.length !== 1 || citeOf(quote) !== cites[0]) return false;
  for (let n = cites[0].nextSibling; n; n = n.nextSibling) {
    if (n.nodeType !== Node.TEXT_NODE || /[^ \t\n\r]/.test(n.data)) return false;
  }
  if (quote.querySelector('blockquote') || outerQuote(root, quote.parentNode)) return false;
  for (const sup of quote.getElementsByTagName('sup')) if (!/^\d*$/.test(sup.textContent)) return false;
  return true;
}

// The nearest block around the node that holds its line: a splittable block, a container that
// holds lines of its own (list item, cell), or root.
function lineHost(root, node) {
  for (let n = node; n && n !== root; n = n.parentNode) {
    if (isBlock(n)) return n;
  }
  return root;
}

// Puts the run of inline nodes around a position of host into a new paragraph, so that it can be
// split like any other; the position is returned as it stands afterwards.
function wrapRun(host, node, offset) {
  let index;
  if (node === host) {
    index = offset;
  } else {
    let child = node;
    while (child.parentNode !== host) child = child.parentNode;
    index = Array.prototype.indexOf.call(host.childNodes, child);
  }
  const kids = host.childNodes;
  let from = Math.min(index, kids.length);
  let to = from;
  if (node !== host) to = from + 1;
  while (from > 0 && !isBlock(kids[from - 1])) from--;
  while (to < kids.length && !isBlock(kids[to])) to++;
  const p = document.createElement('p');
  host.insertBefore(p, kids[from] ?? null);
  const run = Array.prototype.slice.call(kids, from + 1, to + 1);
  for (const n of run) p.appendChild(n);
  if (node === host) return { host: p, node: p, offset: offset - from };
  return { host: p, node, offset };
}

// Removes white space matching the pattern from el's last (or first) text, where one half of a
// split block now meets the inserted block.
function trimEdge(el, pattern) {
  const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
  const atEnd = pattern.source.endsWith('$');
  let text = null;
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    if (n.data === '') continue;
    text = n;
    if (!atEnd) break;
  }
  if (!text) return;
  const trimmed = text.data.replace(pattern, '');
  if (trimmed !== text.data) text.data = trimmed;
}

// The first place a caret can stand inside el.
function startOf(el) {
  let n = el;
  while (n.firstChild && n.firstChild.nodeType === Node.ELEMENT_NODE && n.firstChild.localName !== 'br' &&
         !['img', 'hr'].includes(n.firstChild.localName)) {
    n = n.firstChild;
  }
  if (n.firstChild && n.firstChild.nodeType === Node.TEXT_NODE) return { node: n.firstChild, offset: 0 };
  return { node: n, offset: 0 };
}

// Room kept between a revealed caret and the edge of the view.
const REVEAL_MARGIN = 8;

// Where a caret at this point is drawn, as a box with top and bottom in the viewport. A caret
// beside no text (an empty line, between blocks) has no box of its own: the line it stands on
// gives it.
function caretBox(node, offset) {
  const range = document.createRange();
  range.setStart(node, offset);
  const rect = range.getClientRects()[0];
  if (rect && rect.height > 0) return rect;
  const child = node.nodeType === Node.ELEMENT_NODE ? node.childNodes[offset] ?? null : null;
  const el = child && child.nodeType === Node.ELEMENT_NODE ? child
    : node.nodeType === Node.ELEMENT_NODE ? node : node.parentElement;
  if (!el) return null;
  const box = el.getBoundingClientRect();
  const line = parseFloat(getComputedStyle(el).lineHeight) || 20;
  return { top: box.top, bottom: Math.min(box.bottom, box.top + line) };
}

function placeCaret(node, offset) {
  const sel = window.getSelection();
  sel.setBaseAndExtent(node, offset, node, offset);
}

// Whether only white space that never shows stands between a and b.
function onlySpaceBetween(startNode, startOffset, endNode, endOffset) {
  const r = document.createRange();
  r.setStart(startNode, startOffset);
  r.setEnd(endNode, endOffset);
  return /^[ \t\n\r]*$/.test(r.toString()) && !r.cloneContents().querySelector('br,img,hr,table');
}

// A verse number the caret stands in, or right after: text typed there would join the number
// (the engine types into the number even from the start of the text after it), so it goes beside
// the number instead, before it when the caret is at the number's start.
function verseNumberAt(root, node, offset) {
  const sup = enclosing(root, node, 'sup');
  if (sup) return { sup, after: !nothingBetween(sup, 0, node, offset) };
  let prev = null;
  if (node.nodeType === Node.TEXT_NODE) {
    if (offset === node.length) {
      // At the end of the text before a number the engine types into the number as well.
      let n = node;
      while (!n.nextSibling && n.parentNode && n.parentNode !== root && !isBlock(n.parentNode)) n = n.parentNode;
      const next = n.nextSibling;
      if (next && next.nodeType === Node.ELEMENT_NODE && next.localName === 'sup') return { sup: next, after: false };
    }
    if (offset > 0) return null;
    let n = node;
    while (!n.previousSibling && n.parentNode && n.parentNode !== root && !isBlock(n.parentNode)) n = n.parentNode;
    prev = n.previousSibling;
  } else {
    const next = node.childNodes[offset];
    if (next && next.nodeType === Node.ELEMENT_NODE && next.localName === 'sup') return { sup: next, after: false };
    prev = node.childNodes[offset - 1] ?? null;
  }
  return prev && prev.nodeType === Node.ELEMENT_NODE && prev.localName === 'sup' ? { sup: prev, after: true } : null;
}

// The text position beside a verse number, outside it.
function besideNumber({ sup, after }) {
  const near = after ? sup.nextSibling : sup.previousSibling;
  if (near && near.nodeType === Node.TEXT_NODE) return { node: near, offset: after ? 0 : near.length };
  const text = document.createTextNode('');
  if (after) sup.after(text);
  else sup.before(text);
  return { node: text, offset: 0 };
}

// The last place a caret can stand inside el.
function endOf(el) {
  let n = el;
  while (n.lastChild && n.lastChild.nodeType === Node.ELEMENT_NODE && !['br', 'img', 'hr'].includes(n.lastChild.localName)) {
    n = n.lastChild;
  }
  const last = n.lastChild;
  if (last && last.nodeType === Node.TEXT_NODE) return { node: last, offset: last.length };
  if (last && last.localName === 'br') return { node: n, offset: n.childNodes.length - 1 };
  return { node: n, offset: n.childNodes.length };
}

// Inline nodes in paragraphs: what goes beside a quotation is always blocks.
function asBlocks(nodes) {
  const blocks = [];
  let run = null;
  for (const n of nodes) {
    if (isBlock(n)) {
      blocks.push(n);
      run = null;
    } else {
      if (!run) {
        run = document.createElement('p');
        blocks.push(run);
      }
      run.appendChild(n);
    }
  }
  return blocks;
}

// Whether nothing but empty markup stands between a and b.
function nothingBetween(startNode, startOffset, endNode, endOffset) {
  const r = document.createRange();
  r.setStart(startNode, startOffset);
  r.setEnd(endNode, endOffset);
  return r.toString() === '' && !r.cloneContents().querySelector('br,img,hr,table');
}

export class Editor {
  // `onChange`, when given, hears every update of the document (see onUpdate).
  constructor(el, onChange) {
    this.el = el;
    this.baseFontPx = 16;
    // One observer of the document: the history and every reader of the document are fed from it.
    this.changes = new Changes(el, (records) => this.stray(records));
    this.history = new History(el, () => this.changes.take());
    this.saved = null;
    // Set while the page itself changes the document: the engine's own input events meanwhile are
    // part of that change, not updates of their own.
    this.acting = false;
    this.generation = 0;
    this.loading = Promise.resolve(true);
    this.filling = false;
    this.removed = 0;
    this.previous = null;
    this.guarded = [];
    this.cutWidened = false;
    // Set while the document is plain text: the line end it is written back with.
    this.eol = null;
    if (onChange) this.onUpdate(onChange);
    document.execCommand('defaultParagraphSeparator', false, 'p');
    el.addEventListener('beforeinput', (e) => this.beforeInput(e));
    el.addEventListener('input', (e) => this.afterInput(e));
    document.addEventListener('selectionchange', () => {
      const sel = window.getSelection();
      if (sel && sel.rangeCount > 0 && el.contains(sel.anchorNode) && el.contains(sel.focusNode)) {
        this.saved = captureSelection(el);
      }
    });
    takeIncoming(this);
    this.keepCaretOnTab();
  }

  // Focus brought back by Tab or Shift+Tab finds the caret where the writer left it: the engine
  // would put it at the very top of the document.
  keepCaretOnTab() {
    let tabbedAt = -Infinity;
    // Only the Tab itself brings the focus this way: any other key or a press of the pointer after
    // it (Enter on a cited passage, say) moves the caret on purpose.
    window.addEventListener('keydown', (e) => {
      if (e.key === 'Tab' || e.code === 'Tab') tabbedAt = performance.now();
      else if (e.key !== 'Shift') tabbedAt = -Infinity;
    }, { capture: true });
    window.addEventListener('mousedown', () => { tabbedAt = -Infinity; }, { capture: true });
    this.el.addEventListener('focus', () => {
      if (performance.now() - tabbedAt > 1000 || !this.saved) return;
      const saved = this.saved;
      this.restore(saved);
      // The engine may place its own caret once the focus is in.
      setTimeout(() => {
        if (document.activeElement === this.el) {
          this.restore(saved);
          this.revealCaret();
        }
      }, 0);
    });
  }

  // fn(update) after every change of the document, once per action: { origin, kind, records,
  // touched, gone, whole } (see changes.js). Gives a function that unsubscribes.
  onUpdate(fn) {
    return this.changes.onUpdate(fn);
  }

  // fn() once updates have rested for the pause.
  onPause(fn) {
    this.changes.onPause(fn);
  }

  // Resolves once the updates so far have rested and every reader has taken them in.
  whenPaused() {
    return this.changes.paused();
  }

  publish(origin, kind, options) {
    return this.changes.publish(origin, kind, options);
  }

  // Changes made behind everyone's back still belong to the history and are told like any other.
  stray(records) {
    // A document going in is told once, whole, when it is all in.
    if (this.filling) return;
    this.history.absorbStray(records);
    this.publish('other', 'other');
  }

  // True while a document is still going in: it takes no edits until then (see fill).
  get busy() {
    return this.filling;
  }

  // One change made by the page, as one step of the history and one update. `keeps`, when given,
  // checks the records and takes the change back when it broke what the document must keep;
  // `caret` is where undo puts the caret when the selection is outside the document (the find bar
  // has the focus, say). Gives whether the document changed.
  transact(kind, change, { keeps = null, caret = null, origin = 'command', always = false } = {}) {
    if (this.filling) return false;
    const wasActing = this.acting;
    this.acting = true;
    let changed;
    try {
      changed = this.history.record(kind, change, keeps, caret);
    } finally {
      this.acting = wasActing;
    }
    if (!wasActing) this.publish(origin, kind, { always });
    return changed;
  }

  // Gives the document the focus and, when it comes from elsewhere, the selection it last had.
  // The engine's own scrolling on focus shows the top of the whole document, wherever the caret
  // is, so the view is moved here instead, and only as far as the caret needs.
  focus() {
    const had = document.activeElement === this.el;
    this.el.focus({ preventScroll: true });
    if (!had) {
      this.restore(this.saved);
      this.revealCaret();
    }
  }

  // The selection in the document, or the one it had before the focus went elsewhere; null when
  // it never had one.
  selectionRange() {
    const sel = window.getSelection();
    if (sel && sel.rangeCount > 0 && this.el.contains(sel.getRangeAt(0).commonAncestorContainer)) {
      return sel.getRangeAt(0);
    }
    const s = this.saved;
    if (!s || !this.el.contains(s.anchor) || !this.el.contains(s.focus) ||
        s.anchorOffset > nodeLength(s.anchor) || s.focusOffset > nodeLength(s.focus)) return null;
    const range = document.createRange();
    range.setStart(s.anchor, s.anchorOffset);
    if (range.comparePoint(s.focus, s.focusOffset) < 0) range.setStart(s.focus, s.focusOffset);
    else range.setEnd(s.focus, s.focusOffset);
    return range;
  }

  // Scrolls the document just far enough for the caret (the selection's moving end) to be seen.
  revealCaret() {
    const sel = window.getSelection();
    if (!sel || sel.rangeCount === 0 || !this.el.contains(sel.focusNode)) return;
    const scroller = this.el.closest('main') ?? document.scrollingElement;
    const caret = caretBox(sel.focusNode, sel.focusOffset);
    if (!scroller || !caret) return;
    const frame = scroller.getBoundingClientRect();
    const top = frame.top + scroller.clientTop + REVEAL_MARGIN;
    const bottom = frame.top + scroller.clientTop + scroller.clientHeight - REVEAL_MARGIN;
    if (caret.top < top) scroller.scrollTop -= top - caret.top;
    else if (caret.bottom > bottom) scroller.scrollTop += Math.min(caret.bottom - bottom, caret.top - top);
  }

  restore(s) {
    if (s && this.el.contains(s.anchor) && this.el.contains(s.focus) &&
        s.anchorOffset <= nodeLength(s.anchor) && s.focusOffset <= nodeLength(s.focus)) {
      window.getSelection().setBaseAndExtent(s.anchor, s.anchorOffset, s.focus, s.focusOffset);
    } else if (!s && this.el.firstChild === null) {
      placeCaret(this.el, 0);
    }
  }

  // The caret at the start of a freshly loaded document.
  caretToStart() {
    const at = startOf(this.el);
    this.saved = { anchor: at.node, anchorOffset: at.offset, focus: at.node, focusOffset: at.offset };
    if (document.activeElement === this.el) this.restore(this.saved);
  }

  // The history's position now, for atMark to recognise (the document as saved, say).
  historyMark() {
    return this.history.mark();
  }

  atMark(mark) {
    return this.history.atMark(mark);
  }

  // The document written out: 'html' its HTML fragment, 'text' its rendered text.
  // The document as written to a file: no-break spaces that editing left between words are
  // written as the spaces they were typed as (spaces.js).
  serialize(format) {
    return format === 'text' ? ordinaryTextSpaces(this.getText()) : ordinarySpaces(this.getHTML());
  }

  getHTML() {
    return documentHTML(this.el);
  }

  // Loads a document: HTML (cleaned by the loader) or plain text with the line end it is written
  // back with. Loading is no edit: its one update has the origin 'load'.
  load({ kind, content, eol = null }) {
    if (kind === 'text') {
      this.setText(content);
      if (eol) this.plainText(eol);
    } else {
      this.setHTML(content);
    }
    return this.loading;
  }

  // Gives the number of things the loader left out (of the first slice, for a large document;
  // `removed` has the whole count once `loading` settles).
  setHTML(html) {
    const template = parseDocument(html ?? '');
    this.keepPrevious();
    this.plainText(null);
    this.removed = 0;
    // Each slice is cleaned, still inert, just before it goes in: 20 MB cleaned at once held the
    // window for seconds.
    this.fill(Array.from(template.content.childNodes), (html ?? '').length > LARGE_CHARS,
      (batch) => { this.removed += cleanTree(batch); });
    return this.removed;
  }

  setText(text) {
    const value = text ?? '';
    // The file's own line end: CRLF if it has any, else LF, else a lone CR (old Mac files).
    const eol = value.includes('\r\n') ? '\r\n' : value.includes('\n') || !value.includes('\r') ? '\n' : '\r';
    this.keepPrevious();
    this.plainText(eol);
    this.fill(value === '' ? [] : textToParagraphs(value, this.eol), value.length > LARGE_CHARS);
  }

  // Replaces the content by the given nodes. A large document goes in a slice at a time, one slice
  // a frame, so the window keeps drawing while the engine lays it out: 20 MB put in at once froze
  // it for ten seconds and more. Until the last slice is in, edits are refused (turning editing
  // off and on again instead made the engine go over the whole document once more, for seconds),
  // and `loading` settles (true, or false when another load replaced it) once it is.
  fill(nodes, large, clean) {
    const generation = ++this.generation;
    const it = nodes[Symbol.iterator]();
    const cursor = { it, next: it.next() };
    const slice = () => this.el.appendChild(nextSlice(cursor, large, clean));
    try {
      this.el.replaceChildren();
      slice();
    } catch (e) {
      this.backToPrevious();
      throw e;
    }
    if (cursor.next.done) {
      this.previous = null;
      this.filling = false;
      this.loaded();
      this.loading = Promise.resolve(true);
      return;
    }
    this.filling = true;
    this.history.clear();
    // Rejects, with the previous document back, when a slice fails.
    this.loading = new Promise((resolve, reject) => {
      const step = () => {
        if (generation !== this.generation) return resolve(false);
        try {
          slice();
        } catch (e) {
          this.backToPrevious();
          return reject(e);
        }
        if (!cursor.next.done) return requestAnimationFrame(() => setTimeout(step, 0));
        this.previous = null;
        this.filling = false;
        this.loaded();
        return resolve(true);
      };
      requestAnimationFrame(() => setTimeout(step, 0));
    });
  }

  // What was shown before a load, to come back should the load fail half-way; a load that
  // replaces one still going in goes back to the last document that was all in.
  keepPrevious() {
    if (this.filling && this.previous) return;
    this.history.absorb(this.history.take());
    this.previous = {
      nodes: Array.from(this.el.childNodes), eol: this.eol, removed: this.removed, saved: this.saved,
    };
  }

  backToPrevious() {
    const previous = this.previous;
    this.previous = null;
    this.filling = false;
    this.el.replaceChildren(...(previous ? previous.nodes : []));
    if (previous) {
      this.plainText(previous.eol);
      this.removed = previous.removed;
      this.saved = previous.saved;
    }
    // The failed load and its undoing cancel out: the history and every reader still fit the
    // document.
    this.changes.discard();
    if (document.activeElement === this.el) this.restore(this.saved);
  }

  // Completes once the document shown is all in, whichever load that took (or the one a failed
  // load went back to).
  async settled() {
    for (let current = this.loading; ; current = this.loading) {
      try {
        if (await current) return;
      } catch {
        if (current === this.loading) return;
      }
    }
  }

  loaded() {
    this.history.clear();
    this.caretToStart();
    this.publish('load', 'load', { whole: true });
  }

  // Plain text keeps its spaces, tabs and lines on screen; HTML keeps the engine's usual
  // white-space handling, so documents display as they always did.
  plainText(eol) {
    this.eol = eol;
    this.el.classList.toggle('plain', eol !== null);
    if (this.el.classList.length === 0) this.el.removeAttribute('class');
  }

  // The rendered text: for a plain-text document exactly its lines, with the line end it came with.
  getText() {
    return this.eol === null ? renderedText(this.el) : paragraphsToText(this.el, this.eol);
  }

  isEmpty() {
    return this.el.textContent.trim() === '' && this.el.children.length === 0;
  }

  exec(command) {
    // A document still going in takes no edits (see fill).
    if (this.filling) return;
    this.focus();
    switch (command) {
      case 'bold':
      case 'italic':
      case 'underline':
        this.transact(command, () => document.execCommand(command), { always: true });
        break;
      case 'bigger':
        this.transact('size', () => this.nudgeFontSize(+1), { always: true });
        break;
      case 'smaller':
        this.transact('size', () => this.nudgeFontSize(-1), { always: true });
        break;
      default:
        break;
    }
  }

  nudgeFontSize(direction) {
    const selection = window.getSelection();
    if (!selection || selection.rangeCount === 0 || selection.isCollapsed) return;
    const current = this.currentFontPx(selection) ?? this.baseFontPx;
    const size = Math.max(8, current + 2 * direction);
    const span = document.createElement('span');
    span.style.fontSize = `${size}px`;
    try {
      const range = selection.getRangeAt(0);
      span.appendChild(range.extractContents());
      range.insertNode(span);
      // The resized text stays selected, so a second step resizes the same text again.
      selection.selectAllChildren(span);
    } catch {
      // The engine refused the change (an uneditable boundary, say); the size simply stays.
    }
  }

  currentFontPx(selection) {
    let node = selection.anchorNode;
    if (node && node.nodeType === Node.TEXT_NODE) node = node.parentElement;
    if (!node || node.nodeType !== Node.ELEMENT_NODE) return undefined;
    const px = parseFloat(getComputedStyle(node).fontSize);
    return Number.isFinite(px) ? px : undefined;
  }

  activeStates() {
    return {
      bold: document.queryCommandState('bold'),
      italic: document.queryCommandState('italic'),
      underline: document.queryCommandState('underline'),
    };
  }

  // The one way foreign content goes in: the panel's quotations, pasted and dropped content (as
  // cleaned markup), a quotation placed after a given block. It replaces the selection the way a
  // typed key does (a selection reaching into a quotation takes the whole quotation), lands outside
  // any citation, and is one undo step that gives the selection back.
  //  - inside a quotation's verses, inline content goes in at the caret (never into a verse
  //    number); blocks, and anything at a citation or at the quotation's very end, go after it, and
  //    anything at its very start before it;
  //  - elsewhere a single block (a quotation) goes in whole between the halves of what the caret
  //    splits, and anything else through the engine's own insertion;
  //  - with `after`, right after that block (after the quotation holding it, if one does).
  insertHTML(html, { kind = 'insertFromPaste', after = null, origin = originOf(kind) } = {}) {
    if (this.filling) return;
    this.focus();
    const nodes = Array.from(document.importNode(parseInert(html ?? '').content, true).childNodes);
    if (nodes.length === 0) return;
    this.guard();
    this.transact(kind, () => this.place(nodes, after), { keeps: (records) => this.quotesKept(records, true), origin });
    this.revealCaret();
  }

  // A move by dragging within the document that starts or ends at a quotation goes the way of
  // every other insertion and deletion, as one step: a selection reaching into a quotation moves
  // the whole quotation, and what is dropped inside one lands as a paste would. Other moves are
  // the engine's own.
  moveDropped(e) {
    const root = this.el;
    const at = document.caretRangeFromPoint(e.clientX, e.clientY);
    const sel = window.getSelection();
    if (!at || !root.contains(at.startContainer) || !sel || sel.rangeCount === 0 || sel.isCollapsed) return;
    const source = sel.getRangeAt(0);
    if (![source.startContainer, source.endContainer, at.startContainer].some((n) => outerQuote(root, n))) return;
    e.preventDefault();
    if (this.filling) return;
    this.guard();
    const widened = this.widenForQuotes();
    const moved = widened.range;
    // Dropped onto itself: nothing moves.
    if (moved.comparePoint(at.startContainer, at.startOffset) === 0 &&
        !(moved.startContainer === at.startContainer && moved.startOffset === at.startOffset)) return;
    const nodes = Array.from(moved.cloneContents().childNodes);
    if (nodes.length === 0) return;
    this.transact('insertFromDrop', () => {
      this.deleteSelection();
      // The drop point is a live range: it has followed the deletion.
      placeCaret(at.startContainer, at.startOffset);
      this.place(nodes, null);
    }, { keeps: (records) => this.quotesKept(records, true), origin: 'drop' });
  }

  // Puts a quotation after the given block of the document, as one step.
  insertQuotation(html, { after = null } = {}) {
    this.insertHTML(html, { after, origin: 'command' });
  }

  place(nodes, after) {
    const root = this.el;
    const host = after ? this.lineAfter(after) : null;
    if (host) {
      this.putBeside(host, nodes, 'after', { gap: false });
      return;
    }
    let sel = window.getSelection();
    if (sel.rangeCount === 0 || !root.contains(sel.getRangeAt(0).commonAncestorContainer)) {
      placeCaret(root, root.childNodes.length);
      sel = window.getSelection();
    }
    if (!sel.isCollapsed) this.deleteSelection();
    const range = sel.getRangeAt(0);
    const node = range.startContainer;
    const offset = range.startOffset;
    const quote = outerQuote(root, node);
    const inline = !nodes.some((n) => isBlock(n) || (n.nodeType === Node.ELEMENT_NODE && n.querySelector('blockquote,p,div,li,ul,ol,table,h1,h2,h3,h4,h5,h6,pre,hr')));
    if (quote) {
      const cite = citeOf(quote);
      if (nothingBetween(quote, 0, node, offset)) this.putBeside(quote, nodes, 'before');
      else if (!inline || (cite && cite.contains(node)) || nothingBetween(node, offset, quote, quote.childNodes.length)) {
        this.putBeside(quote, nodes, 'after');
      } else {
        this.putInline(node, offset, nodes);
      }
      return;
    }
    if (nodes.length === 1 && isBlock(nodes[0])) {
      this.insertBlock(nodes[0]);
      return;
    }
    const box = document.createElement('div');
    box.append(...nodes);
    document.execCommand('insertHTML', false, box.innerHTML);
  }

  // The block that what goes in after a given block or position follows: the quotation holding it,
  // or the line's own block; a line of a list item or a cell is made a paragraph of its own first,
  // so that what follows stays inside the item.
  lineAfter(after) {
    const root = this.el;
    const node = after.node ?? after;
    const offset = after.offset ?? 0;
    if (node === root || !root.contains(node)) return null;
    let host = outerQuote(root, node);
    if (!host) {
      host = lineHost(root, node);
      if (!isSplittable(host) || host === root || isSlice(host)) {
        ({ host } = wrapRun(host, node, node === host ? offset : 0));
      }
    }
    return host;
  }

  // Blocks before or after a block of the document; after it, the empty paragraph an insertion
  // left there is used up. The caret ends after what went in. Without `gap`, a quotation put in
  // after a block (quoting in place) with a block after it leaves no empty paragraph to type in,
  // which would stay in the document as a gap on paper: the caret goes to the block after it.
  putBeside(block, nodes, where, { gap = true } = {}) {
    const blocks = asBlocks(nodes);
    if (where === 'before') {
      block.before(...blocks);
    } else {
      const next = block.nextElementSibling;
      if (next && next.localName === 'p' && isBlank(next) && !blocks.some(isQuote)) next.remove();
      block.after(...blocks);
    }
    const last = blocks[blocks.length - 1];
    if (isQuote(last)) {
      const next = last.nextElementSibling;
      if (!gap && next && isBlock(next) && !(next.localName === 'p' && isBlank(next))) {
        const at = startOf(next);
        placeCaret(at.node, at.offset);
        return;
      }
      const p = next && next.localName === 'p' && isBlank(next) ? next : emptyParagraph();
      if (p !== next) last.after(p);
      placeCaret(p, 0);
      return;
    }
    const at = endOf(last);
    placeCaret(at.node, at.offset);
  }

  // Inline nodes at a position inside a quotation's verses, beside a verse number rather than in it.
  putInline(node, offset, nodes) {
    const number = verseNumberAt(this.el, node, offset);
    const at = number ? besideNumber(number) : { node, offset };
    const range = document.createRange();
    range.setStart(at.node, at.offset);
    const fragment = document.createDocumentFragment();
    fragment.append(...nodes);
    const last = nodes[nodes.length - 1];
    range.insertNode(fragment);
    if (last.nodeType === Node.TEXT_NODE) placeCaret(last, last.length);
    else placeCaret(last.parentNode, Array.prototype.indexOf.call(last.parentNode.childNodes, last) + 1);
  }

  // A selection reaching into a quotation grows to take all of it; one reaching from a quotation's
  // verses into its citation stops where the citation starts. Used before a cut, so the clipboard
  // gets what goes, and by every insertion and deletion.
  widenForQuotes() {
    const sel = window.getSelection();
    if (!sel || sel.rangeCount === 0 || sel.isCollapsed) return null;
    const range = sel.getRangeAt(0);
    const root = this.el;
    if (!root.contains(range.commonAncestorContainer)) return null;
    const first = outerQuote(root, range.startContainer);
    const last = outerQuote(root, range.endContainer);
    const whole = range.cloneRange();
    if (first !== last) {
      if (first) whole.setStartBefore(first);
      if (last) whole.setEndAfter(last);
    } else if (first) {
      const cite = citeOf(first);
      if (cite && !cite.contains(range.startContainer) && cite.contains(range.endContainer)) whole.setEndBefore(cite);
    }
    sel.removeAllRanges();
    sel.addRange(whole);
    return { first, last, range: whole };
  }

  // Deletes the selection, quotation-aware (see widenForQuotes). Where a quotation is involved
  // the nodes go by themselves: the engine's delete would pull what follows into the quotation,
  // or the citation line up into the verses.
  deleteSelection() {
    const widened = this.widenForQuotes();
    if (!widened) return;
    const { first, last, range } = widened;
    if (!first && !last) {
      document.execCommand('delete');
      return;
    }
    this.removeRange(range);
  }

  // Removes a range's nodes, blocks at its edges kept, the caret where the range started.
  removeRange(range) {
    const root = this.el;
    const start = { node: range.startContainer, offset: range.startOffset };
    range.deleteContents();
    let at = start.node.isConnected && root.contains(start.node) && start.offset <= nodeLength(start.node) ? start
      : { node: range.startContainer, offset: range.startOffset };
    if (at.node === root) {
      const next = root.childNodes[at.offset];
      const prev = root.childNodes[at.offset - 1];
      if (next && isBlock(next)) at = startOf(next);
      else if (prev && isBlock(prev)) at = endOf(prev);
    }
    placeCaret(at.node, at.offset);
  }

  // Whether the quotations an edit touched are still whole, when they were whole before it: the
  // quotations at the selection's ends and beside its line, as `guard` took them before the edit.
  // A new quotation may only come from an insertion.
  quotesKept(records, insertion) {
    const guarded = this.guarded ?? [];
    if (!insertion && guarded.length > 0) {
      for (const r of records) {
        for (const n of r.added) {
          if (holdsQuote(n)) return false;
        }
      }
    }
    for (const quote of guarded) {
      if (quote.isConnected && this.el.contains(quote) && !quotationWhole(this.el, quote)) return false;
    }
    if (insertion) {
      for (const r of records) {
        for (const n of r.added) {
          if (isQuote(n) && n.isConnected && citeOf(n) && !quotationWhole(this.el, n)) return false;
        }
      }
    }
    return true;
  }

  // Takes the whole quotations an edit may touch: those at the selection's ends and beside its
  // line, and at the places the event names (a drop's target is not the selection).
  guard(e = null) {
    const root = this.el;
    const sel = window.getSelection();
    const found = new Set();
    const ranges = e && typeof e.getTargetRanges === 'function' ? [...e.getTargetRanges()] : [];
    if (sel && sel.rangeCount > 0) ranges.push(sel.getRangeAt(0));
    for (const range of ranges) {
      for (const node of [range.startContainer, range.endContainer]) {
        if (!root.contains(node)) continue;
        const quote = outerQuote(root, node);
        if (quote) found.add(quote);
        const line = lineHost(root, node);
        if (line !== root) {
          if (isQuote(line.previousElementSibling)) found.add(line.previousElementSibling);
          if (isQuote(line.nextElementSibling)) found.add(line.nextElementSibling);
        }
      }
    }
    this.guarded = [...found].filter((quote) => quotationWhole(root, quote));
  }

  insertBlock(block) {
    const root = this.el;
    const range = window.getSelection().getRangeAt(0);
    let node = range.startContainer;
    let offset = range.startOffset;
    let after;
    const quote = outerQuote(root, node);
    if (quote) {
      quote.after(block);
      after = null;
    } else {
      let host = lineHost(root, node);
      if (!isSplittable(host) || host === root) ({ host, node, offset } = wrapRun(host, node, offset));
      const tail = document.createRange();
      tail.setStart(node, offset);
      tail.setEnd(host, host.childNodes.length);
      const second = host.cloneNode(false);
      second.appendChild(tail.extractContents());
      host.after(block, second);
      // The space the caret stood beside separated two words; now the block separates them.
      trimEdge(host, /[ \u00a0]+$/);
      trimEdge(second, /^[ \u00a0]+/);
      if (isBlank(host)) host.remove();
      after = isBlank(second) ? null : second;
      if (!after) second.remove();
    }
    if (!after) {
      const next = block.nextElementSibling;
      after = next && next.localName === 'p' && isBlank(next) ? next : emptyParagraph();
      if (after !== next) block.after(after);
    }
    const at = startOf(after);
    placeCaret(at.node, at.offset);
  }

  // Puts a block (markup of one element, a quotation) right after the block that holds the given
  // point, as one step, with the caret in a paragraph after it. A quotation there goes after the
  // whole quotation; a line of a list item or a cell is made a paragraph of its own first.
  insertAfterBlock(html, node, offset) {
    if (this.filling || !this.el.contains(node)) return false;
    this.insertHTML(html, { after: { node, offset }, origin: 'command' });
    return true;
  }


  undo() {
    this.replay(this.history.undo(), 'historyUndo');
  }

  redo() {
    this.replay(this.history.redo(), 'historyRedo');
  }

  replay(step, inputType) {
    if (!step) return;
    this.el.focus({ preventScroll: true });
    this.restore(step.caret);
    this.publish(originOf(inputType), inputType);
  }

  beforeInput(e) {
    if (this.filling) {
      e.preventDefault();
      return;
    }
    if (e.inputType === 'historyUndo' || e.inputType === 'historyRedo') {
      e.preventDefault();
      if (e.inputType === 'historyUndo') this.undo();
      else this.redo();
      return;
    }
    if (this.acting) return;
    this.guard(e);
    // A script's insertHTML reaches here as insertText without data: the engine inserts it, and
    // afterInput takes it back should it break a quotation.
    if (e.inputType === 'insertText' && e.data === null) {
      this.history.beforeInput();
      return;
    }
    if (this.keepQuotesWhole(e) || this.leaveQuote(e) || this.editInQuote(e)) return;
    this.history.beforeInput();
  }

  // A quotation is never merged with the text around it, pulled apart or cut in part: Backspace
  // and Delete stop at its edges (an empty paragraph beside it goes away instead), and a
  // selection that reaches into one takes the whole quotation with it.
  keepQuotesWhole(e) {
    const type = e.inputType;
    const sel = window.getSelection();
    if (!sel || sel.rangeCount === 0) return false;
    const range = sel.getRangeAt(0);
    const root = this.el;
    if (!root.contains(range.commonAncestorContainer)) return false;
    const backward = type.startsWith('delete') && type.endsWith('Backward');
    const forward = type.startsWith('delete') && type.endsWith('Forward');
    if (range.collapsed) {
      if (!backward && !forward) return false;
      const node = range.startContainer;
      const offset = range.startOffset;
      const quote = outerQuote(root, node);
      if (quote) {
        // At the quotation's edges, and where the verses meet the citation: either key there
        // would join the citation line to the verses.
        const cite = citeOf(quote);
        const edge = backward
          ? nothingBetween(quote, 0, node, offset) || (cite && cite.contains(node) && nothingBetween(cite, 0, node, offset))
          : nothingBetween(node, offset, quote, quote.childNodes.length) ||
            (cite && !cite.contains(node) && onlySpaceBetween(node, offset, cite, 0));
        if (!edge) return false;
        e.preventDefault();
        return true;
      }
      const block = lineHost(root, node);
      if (block === root) return false;
      const beside = backward ? block.previousElementSibling : block.nextElementSibling;
      if (!isQuote(beside)) return false;
      const edge = backward ? nothingBetween(block, 0, node, offset)
        : nothingBetween(node, offset, block, block.childNodes.length);
      if (!edge) return false;
      e.preventDefault();
      if (isBlank(block)) {
        this.transact(type, () => {
          block.remove();
          const at = backward ? { node: beside, offset: beside.childNodes.length } : startOf(beside);
          placeCaret(at.node, at.offset);
        }, { origin: originOf(type) });
      }
      return true;
    }
    // A cut whose selection was widened over whole quotations removes exactly that.
    if (type === 'deleteByCut' && this.cutWidened) {
      this.cutWidened = false;
      e.preventDefault();
      this.transact(type, () => this.removeRange(range.cloneRange()), { origin: originOf(type) });
      return true;
    }
    const first = outerQuote(root, range.startContainer);
    const last = outerQuote(root, range.endContainer);
    if (!first && !last) return false;
    const typed = type === 'insertText' || type === 'insertReplacementText'
      ? (e.data ?? (e.dataTransfer ? e.dataTransfer.getData('text/plain') : '')) : null;
    const breaks = type === 'insertParagraph' || type === 'insertLineBreak';
    if (typed === null && !type.startsWith('delete') && !breaks) return false;
    // Within one quotation's verses the engine's own editing is safe.
    const cite = first === last ? citeOf(first) : null;
    if (first === last && !(cite && cite.contains(range.endContainer) && !cite.contains(range.startContainer))) {
      return false;
    }
    e.preventDefault();
    this.transact(type, () => {
      this.deleteSelection();
      if (typed) this.typeText(typed);
      else if (breaks) this.breakLine(type);
    }, { keeps: (records) => this.quotesKept(records, false), origin: originOf(type) });
    return true;
  }

  afterInput(e) {
    if (this.acting) return;
    this.keepLinesInParagraphs();
    const kept = this.history.afterInput(e.inputType, e.data, (records) => this.quotesKept(records, e.inputType === 'insertFromDrop'));
    if (!kept) {
      // The engine's edit would have broken a quotation; it is taken back, caret and all. A move
      // by dragging took its content away first: that comes back too, so nothing is lost.
      const top = this.history.done[this.history.done.length - 1];
      if (e.inputType === 'insertFromDrop' && top && top.kind === 'deleteByDrag') {
        this.history.undo();
        this.history.undone.pop();
      }
      const before = this.history.inputBefore;
      if (before) this.restore(before);
    }
    this.publish(originOf(e.inputType), e.inputType);
  }

  // Typed text at the top level gets a paragraph around its line, the block Enter makes and an
  // opened document has.
  keepLinesInParagraphs() {
    const sel = window.getSelection();
    if (!sel || sel.rangeCount === 0 || !sel.isCollapsed) return;
    const node = sel.anchorNode;
    if (!this.el.contains(node) || lineHost(this.el, node) !== this.el) return;
    if (node === this.el && this.el.childNodes.length === 0) return;
    const at = wrapRun(this.el, node, sel.anchorOffset);
    placeCaret(at.node, at.offset);
  }

  // A caret at the very start or end of a quotation types into a paragraph beside it, never into
  // the verses or the citation; Enter there makes that paragraph.
  leaveQuote(e) {
    const typing = e.inputType === 'insertText' || e.inputType === 'insertParagraph' ||
      e.inputType === 'insertLineBreak';
    const sel = window.getSelection();
    if (!typing || !sel || sel.rangeCount === 0 || !sel.isCollapsed) return false;
    const quote = outerQuote(this.el, sel.anchorNode);
    if (!quote) return false;
    const atStart = nothingBetween(quote, 0, sel.anchorNode, sel.anchorOffset);
    const atEnd = !atStart && nothingBetween(sel.anchorNode, sel.anchorOffset, quote, quote.childNodes.length);
    if (!atStart && !atEnd) return false;
    e.preventDefault();
    const text = e.inputType === 'insertText' ? (e.data ?? '') : '';
    this.transact(e.inputType, () => {
      this.paragraphBeside(quote, atStart ? 'before' : 'after');
      // The engine's own typing, so that a space typed into the empty paragraph shows.
      if (text) document.execCommand('insertText', false, text);
    }, { origin: 'typing' });
    return true;
  }

  // An empty paragraph before or after a quotation, with the caret in it; after it, the empty
  // paragraph left by an insertion is the one used.
  paragraphBeside(quote, where) {
    const next = quote.nextElementSibling;
    let p;
    if (where === 'after' && next && next.localName === 'p' && isBlank(next)) {
      p = next;
    } else {
      p = emptyParagraph();
      if (where === 'before') quote.before(p);
      else quote.after(p);
    }
    placeCaret(p, 0);
  }

  // Typing and Enter inside a quotation: letters never join a verse number; Enter in the verses
  // is a line break within them (a quotation is never split), and in the citation it goes on in a
  // paragraph after the quotation (the citation line stays one line).
  editInQuote(e) {
    const type = e.inputType;
    const sel = window.getSelection();
    if (!sel || sel.rangeCount === 0 || !sel.isCollapsed) return false;
    const breaks = type === 'insertParagraph' || type === 'insertLineBreak';
    if (type !== 'insertText' && !breaks) return false;
    const node = sel.anchorNode;
    const quote = outerQuote(this.el, node);
    if (!quote) return false;
    const cite = citeOf(quote);
    const number = verseNumberAt(this.el, node, sel.anchorOffset);
    if (type === 'insertText' && !number) return false;
    e.preventDefault();
    this.transact(type, () => {
      if (breaks && cite && cite.contains(node)) this.paragraphBeside(quote, 'after');
      else if (breaks) this.breakLine(type);
      else this.typeText(e.data ?? '');
    }, { keeps: (records) => this.quotesKept(records, false), origin: 'typing' });
    return true;
  }

  // Types text at the caret, beside a verse number rather than into it.
  typeText(text) {
    const sel = window.getSelection();
    const number = text ? verseNumberAt(this.el, sel.anchorNode, sel.anchorOffset) : null;
    if (!number) {
      if (text) document.execCommand('insertText', false, text);
      return;
    }
    const at = besideNumber(number);
    // A space beside another space would not show: it goes in as a no-break space, the way the
    // engine's own typing does it.
    const prev = at.node.data[at.offset - 1];
    const next = at.node.data[at.offset];
    const collapses = /^[ \t\n\r\u00a0]$/.test(prev ?? '') || /^[ \t\n\r]$/.test(next ?? '');
    const shown = text === ' ' ? (collapses ? '\u00a0' : ' ') : text.replace(/ /g, '\u00a0');
    at.node.insertData(at.offset, shown);
    placeCaret(at.node, at.offset + shown.length);
  }

  // A line break at the caret; within a quotation's verses Enter makes one too, beside a verse
  // number rather than in it.
  breakLine(type) {
    const sel = window.getSelection();
    const quote = outerQuote(this.el, sel.anchorNode);
    if (!quote) {
      document.execCommand(type);
      return;
    }
    const number = verseNumberAt(this.el, sel.anchorNode, sel.anchorOffset);
    if (number) {
      const at = besideNumber(number);
      placeCaret(at.node, at.offset);
    }
    document.execCommand('insertLineBreak');
  }
}

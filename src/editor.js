// The editor: the one way the page reads, replaces, formats and inserts into the document. Its
// public face is small: load and serialize, transact (one change made by the page, one undo step),
// insertHTML (the one insertion path for paste, drop, the panel and quoting; pasteText for text
// alone), exec (formatting),
// type (text the page types, Tab's tab), undo and redo, busy, focus and the selection, and
// onUpdate / onPause (the one stream of changes). Behind it, in editor/: the history, the stream of
// changes, the rules every change must keep (registered once, run on every change), typing at
// quotations, the insertion path, formatting, and filling the document in slices.
import { Changes, Gathered, PAUSE_MS, readAtOnce } from './editor/changes.js';
import { History, captureSelection } from './editor/history.js';
import {
  LARGE_CHARS, cleanHTML, cleanTree, documentHTML, documentHTMLPieces, paragraphsToText, paragraphsToTextPieces,
  parseDocument, parseDocumentInParts, parseInert, renderedText, textMarkup, textToParagraphs,
} from './document/loader.js';
import { quotationAt, quotationsWithin } from './document/schema.js';
import { ordinarySpaces, ordinaryTextSpaces } from './document/spaces.js';
import { fits, rangeOf, revealCaret } from './editor/caret.js';
import { Filling } from './editor/fill.js';
import { activeStates, clearFormatting, currentFontPx, nudgeFontSize, toggleStyle } from './editor/format.js';
import { deleteSelection, place, removeRange, takeIncoming, textOfMarkup } from './editor/insert.js';
import { originOf } from './editor/origins.js';
import { placeCaret, startOf } from './editor/positions.js';
import { smartenTyped } from './editor/punctuation.js';
import { quotationsStayWhole } from './editor/rules.js';
import { keepLinesInParagraphs, steerKey, typeText } from './editor/typing.js';

export { Gathered, PAUSE_MS, cleanHTML, originOf, readAtOnce, textMarkup };

// The placeholder shows while the document holds no node at all, marked on the editor's parent at
// every update and by an observer of its children alone (for changes nobody announced). A style
// rule on the editor's own emptiness had the engine work out the style of every node of the
// document again whenever a child came or went (each slice of a large load, each new paragraph):
// half a second a slice by the end of a 5 MB file.
function markEmpty(el) {
  const mark = () => el.parentElement?.toggleAttribute('data-empty', el.firstChild === null);
  new MutationObserver(mark).observe(el, { childList: true });
  mark();
  return mark;
}

// The engine's own edits, made again once the parts of a large document they reach are laid out;
// any other is refused that once, and taken when made again.
const REDONE = {
  insertText: (e) => ['insertText', e.data], insertReplacementText: (e) => ['insertText', e.data],
  insertParagraph: () => ['insertParagraph'], insertLineBreak: () => ['insertLineBreak'],
  deleteContentBackward: () => ['delete'], deleteContentForward: () => ['forwardDelete'],
};

function redoInput(e) {
  const redo = REDONE[e.inputType];
  if (!redo) return;
  const [command, value] = redo(e);
  if (command === 'insertText' && !value) return;
  document.execCommand(command, false, value);
}

export class Editor {
  // `onChange`, when given, hears every update of the document (see onUpdate).
  constructor(el, onChange) {
    this.el = el;
    this.baseFontPx = 16;
    // One observer of the document: the history and every reader of the document are fed from it.
    this.changes = new Changes(el, (records) => this.stray(records));
    this.history = new History(el, () => this.changes.take());
    this.filling = new Filling(this);
    this.rules = [];
    this.saved = null;
    // Set while the page itself changes the document: the engine's own input events meanwhile are
    // part of that change, not updates of their own.
    this.acting = false;
    this.removed = 0;
    // Pictures on other hosts a loaded document named, shown as their addresses.
    this.remotePictures = 0;
    // What the rules knew before the engine's edit now under way (from its beforeinput).
    this.inputKnown = null;
    this.cutWidened = false;
    // Quotes, dashes and dots typed are made typographic (editor/punctuation.js).
    this.smartPunctuation = true;
    // Set while the document is plain text: the line end it is written back with.
    this.eol = null;
    if (onChange) this.onUpdate(onChange);
    this.addRule(quotationsStayWhole);
    this.addRule(this.filling.rule());
    this.onUpdate(markEmpty(el));
    document.execCommand('defaultParagraphSeparator', false, 'p');
    el.addEventListener('beforeinput', (e) => this.beforeInput(e));
    el.addEventListener('keydown', (e) => {
      if (e.key === 'End' && (e.ctrlKey || e.metaKey)) this.filling.layOutLast();
    });
    el.addEventListener('input', (e) => this.afterInput(e));
    this.selectionListeners = [];
    this.noticeListeners = [];
    this.selectionTimer = null;
    document.addEventListener('selectionchange', () => {
      const sel = window.getSelection();
      if (sel && sel.rangeCount > 0 && el.contains(sel.anchorNode) && el.contains(sel.focusNode)) {
        // The caret's part of a large document is laid out before a key comes for it.
        this.filling.settle([sel.getRangeAt(0)]);
        this.saved = captureSelection(el);
      }
      clearTimeout(this.selectionTimer);
      this.selectionTimer = setTimeout(() => {
        for (const fn of this.selectionListeners) fn();
      }, PAUSE_MS);
    });
    takeIncoming(this);
  }

  // A rule every change must keep from now on (see editor/rules.js).
  addRule(rule) {
    this.rules.push(rule);
  }

  // fn(update) after every change of the document, once per action: { origin, kind, records,
  // touched, gone, whole } (see editor/changes.js). Gives a function that unsubscribes.
  onUpdate(fn) {
    return this.changes.onUpdate(fn);
  }

  // fn(text) for what the writer should be told of an edit refused in part (a pasted picture).
  onNotice(fn) {
    this.noticeListeners.push(fn);
  }

  notice(text) {
    for (const fn of this.noticeListeners) fn(text);
  }

  // fn() once updates have rested for the pause.
  onPause(fn) {
    this.changes.onPause(fn);
  }

  // fn() once the selection has rested for the same pause after it moved.
  onSelectionRest(fn) {
    this.selectionListeners.push(fn);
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
    this.history.absorbStray(records);
    this.publish('other', 'other');
  }

  // True while a document is still going in. It takes edits from its first part on; a save, a print
  // or a replace of all waits until it is all in.
  get busy() {
    return this.filling.active;
  }

  // Settles (true, or false when another load replaced it) once the document last loaded is in.
  get loading() {
    return this.filling.loading;
  }

  // Settles once the engine has laid out every part of the document last loaded (fill.js).
  get laidOut() {
    return this.filling.laidOut;
  }

  // Completes once the document shown is all in, whichever load that took.
  settled() {
    return this.filling.settled();
  }

  // What the rules know before a change acting at these ranges.
  rulesBefore(ranges) {
    return this.rules.map((rule) => rule.before(this.el, ranges));
  }

  // Whether a change's records keep every rule, given what the rules knew before it.
  rulesKept(known, kind) {
    return (records) => this.rules.every((rule, i) => rule.keeps(this.el, records, known[i] ?? [], { kind }));
  }

  // The places a change made now acts on: the selection in the document, or where it last stood
  // (the find bar has the focus, say), or the caret given.
  rangesNow(caret = null) {
    const range = this.selectionRange() ?? rangeOf(this.el, caret);
    return range ? [range] : [];
  }

  // One change made by the page, as one step of the history and one update, kept only when it
  // keeps every rule (else taken back whole). `caret` is where undo puts the caret when the
  // selection is outside the document (the find bar has the focus, say); `at` names further
  // places the change acts on (a drop point). Gives whether the document changed.
  transact(kind, change, { caret = null, origin = 'command', always = false, at = [] } = {}) {
    if (!this.acting && this.filling.settle([...this.rangesNow(caret), ...at]) === 'refused') return false;
    const wasActing = this.acting;
    this.acting = true;
    let changed;
    try {
      const known = this.rulesBefore([...this.rangesNow(caret), ...at]);
      changed = this.history.record(kind, change, this.rulesKept(known, kind), caret);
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
    return rangeOf(this.el, this.saved);
  }

  // Scrolls the document just far enough for the caret (the selection's moving end) to be seen.
  revealCaret() {
    revealCaret(this.el);
  }

  restore(s) {
    if (fits(this.el, s)) {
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

  // How many steps undo can take back.
  get undoDepth() {
    return this.history.depth;
  }

  // The clock the history groups typing by (a run ends at a pause); replaceable so that a pause can
  // be told apart from a slow machine.
  useClock(clock) {
    this.history.clock = clock;
  }

  // The document written out: 'html' its HTML fragment, 'text' its rendered text. No-break spaces
  // that editing left between words are written as the spaces they were typed as (spaces.js), and
  // what the page shows for the screen only is left out. Reads the document, never changes it.
  serialize(format) {
    return Array.from(this.serialPieces(format)).join('');
  }

  // The same a piece at a time: joined as they come, the pieces are what serialize() gives, so that
  // a long document can be written out over several tasks. The document must not change between
  // two pieces.
  *serialPieces(format) {
    if (format !== 'text') {
      for (const piece of documentHTMLPieces(this.el)) yield ordinarySpaces(piece);
    } else if (this.eol === null) {
      yield ordinaryTextSpaces(renderedText(this.el));
    } else {
      for (const piece of paragraphsToTextPieces(this.el, this.eol)) yield ordinaryTextSpaces(piece);
    }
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
    const large = (html ?? '').length > LARGE_CHARS;
    // A large document is parsed a part at a time as its slices go in.
    const nodes = large ? parseDocumentInParts(html) : Array.from(parseDocument(html ?? '').content.childNodes);
    this.filling.keepPrevious();
    this.plainText(null);
    this.removed = 0;
    this.remotePictures = 0;
    const tally = { remotePictures: 0 };
    // Each slice is cleaned, still inert, just before it goes in: 20 MB cleaned at once held the
    // window for seconds.
    this.filling.fill(nodes, large, (batch) => {
      this.removed += cleanTree(batch, tally);
      this.remotePictures = tally.remotePictures;
    });
    return this.removed;
  }

  setText(text) {
    const value = text ?? '';
    // The file's own line end: CRLF if it has any, else LF, else a lone CR (old Mac files).
    const eol = value.includes('\r\n') ? '\r\n' : value.includes('\n') || !value.includes('\r') ? '\n' : '\r';
    this.filling.keepPrevious();
    this.plainText(eol);
    this.remotePictures = 0;
    this.filling.fill(value === '' ? [] : textToParagraphs(value, this.eol), value.length > LARGE_CHARS);
  }

  // A load's first part is in (for all but a large document, all of it): a fresh history, the caret
  // at the start, and one update for the whole; `more` when the rest goes on coming.
  loaded(more = false) {
    this.history.clear();
    this.caretToStart();
    this.publish('load', 'load', { whole: true, more });
  }

  // A further part of a large load goes in: `add()` puts it in and gives it.
  loadPart(add) {
    return this.changes.publishPart(add, (records) => this.stray(records));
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

  // The toolbar's formatting: bold, italic, underline, bigger, smaller. Each is one step, told as
  // an edit even when it changes no text (a style at a collapsed caret changes what is typed next),
  // and so is a command of any other name, which changes nothing.
  exec(command) {
    this.focus();
    switch (command) {
      case 'bold':
      case 'italic':
      case 'underline':
        this.transact(command, () => toggleStyle(this.el, command), { always: true });
        break;
      case 'bigger':
        this.transact('size', () => this.nudgeFontSize(+1), { always: true });
        break;
      case 'smaller':
        this.transact('size', () => this.nudgeFontSize(-1), { always: true });
        break;
      default:
        this.transact(String(command), () => {}, { always: true });
        break;
    }
  }

  // Clear Formatting: the selection's bold, italic, underline, sizes and headings back to plain
  // text in paragraphs, as one step; quotations stay as they are.
  clearFormatting() {
    this.focus();
    this.transact('clear-formatting', () => clearFormatting(this.el));
  }

  nudgeFontSize(direction) {
    nudgeFontSize(this.el, direction, this.baseFontPx);
  }

  currentFontPx(selection) {
    return currentFontPx(selection);
  }

  activeStates() {
    return activeStates();
  }

  // Text the page types itself (Tab's tab character), as a key types it: replacing the selection
  // (a selection reaching into a quotation takes the whole quotation), beside a verse number
  // rather than in it. One step; gives whether the document changed.
  type(text) {
    const root = this.el;
    return this.transact('insertText', () => {
      const sel = window.getSelection();
      const range = sel && sel.rangeCount > 0 ? sel.getRangeAt(0) : null;
      if (!range || !root.contains(range.commonAncestorContainer)) return;
      if (!range.collapsed && quotationsWithin(root, range).length > 0) {
        deleteSelection(root);
        typeText(root, text);
      } else if (quotationAt(root, range.startContainer)) {
        typeText(root, text);
      } else {
        document.execCommand('insertText', false, text);
      }
    }, { origin: 'typing' });
  }

  // Pastes text alone, through the one paste path, as one step: the clipboard's own text, or else
  // the text of the markup it holds. Gives whether there was any text to paste.
  pasteText({ text = null, html = null } = {}) {
    const plain = text || (html ? textOfMarkup(html) : '');
    if (!plain) return false;
    this.insertHTML(textMarkup(plain), { kind: 'insertFromPaste' });
    return true;
  }

  // The one way foreign content goes in: the panel's quotations, pasted and dropped content (as
  // cleaned markup), a quotation placed after a given block. It replaces the selection the way a
  // typed key does, lands outside any citation, and is one undo step that gives the selection back
  // (see editor/insert.js for where a quotation takes it).
  insertHTML(html, { kind = 'insertFromPaste', after = null, origin = originOf(kind) } = {}) {
    this.focus();
    const nodes = Array.from(document.importNode(parseInert(html ?? '').content, true).childNodes);
    if (nodes.length === 0) return;
    this.transact(kind, () => place(this.el, nodes, after), { origin });
    this.revealCaret();
  }

  // Puts a block (markup of one element, a quotation) right after the block that holds the given
  // point, as one step, with the caret in a paragraph after it. A quotation there goes after the
  // whole quotation; a line of a list item or a cell is made a paragraph of its own first.
  insertAfterBlock(html, node, offset) {
    if (!this.el.contains(node)) return false;
    this.insertHTML(html, { after: { node, offset }, origin: 'command' });
    return true;
  }

  // Puts a quotation after the given block of the document, as one step.
  insertQuotation(html, { after = null } = {}) {
    this.insertHTML(html, { after, origin: 'command' });
  }

  // Deletes the selection the way a key does: a selection reaching into a quotation takes all of it.
  deleteSelection() {
    deleteSelection(this.el);
  }

  removeRange(range) {
    removeRange(this.el, range);
  }

  undo() {
    this.replay('historyUndo');
  }

  redo() {
    this.replay('historyRedo');
  }

  replay(kind) {
    const keeps = this.rulesKept(this.rulesBefore(this.rangesNow()), kind);
    const step = kind === 'historyUndo' ? this.history.undo(keeps) : this.history.redo(keeps);
    if (!step) return;
    this.el.focus({ preventScroll: true });
    this.restore(step.caret);
    this.publish(originOf(kind), kind);
  }

  beforeInput(e) {
    if (e.inputType === 'historyUndo' || e.inputType === 'historyRedo') {
      e.preventDefault();
      if (e.inputType === 'historyUndo') this.undo();
      else this.redo();
      return;
    }
    if (this.acting) return;
    // The engine edits where the event says and at the selection; the rules look there first.
    const ranges = typeof e.getTargetRanges === 'function' ? [...e.getTargetRanges()] : [];
    const sel = window.getSelection();
    if (sel && sel.rangeCount > 0) ranges.push(sel.getRangeAt(0));
    // A large document's parts the edit reaches must be laid out first (fill.js): the edit is made
    // again once they are, or refused while they cannot be yet.
    const settled = this.filling.settle(ranges);
    if (settled !== 'ready') {
      e.preventDefault();
      if (settled === 'laid') redoInput(e);
      return;
    }
    this.inputKnown = this.rulesBefore(ranges);
    // A script's insertHTML reaches here as insertText without data: the engine inserts it, and
    // afterInput takes it back should it break a rule.
    if (e.inputType === 'insertText' && e.data === null) {
      this.history.beforeInput();
      return;
    }
    if (steerKey(this, e)) return;
    this.history.beforeInput();
  }

  afterInput(e) {
    if (this.acting) return;
    keepLinesInParagraphs(this.el);
    const known = this.inputKnown ?? this.rulesBefore([]);
    this.inputKnown = null;
    const kept = this.history.afterInput(e.inputType, e.data, this.rulesKept(known, e.inputType));
    if (!kept) {
      // The engine's edit would have broken a rule; it is taken back, caret and all. A move by
      // dragging took its content away first: that comes back too, so nothing is lost.
      if (e.inputType === 'insertFromDrop') this.history.takeBack('deleteByDrag');
      const before = this.history.inputBefore;
      if (before) this.restore(before);
    }
    this.publish(originOf(e.inputType), e.inputType);
    if (kept && this.smartPunctuation && e.inputType === 'insertText' && !e.isComposing) smartenTyped(this, e.data);
  }
}

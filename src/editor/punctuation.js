// Smart punctuation: a straight quote typed becomes a curly one (an apostrophe within a word the
// closing single quote), two hyphens an em dash, three dots an ellipsis. The typed character goes
// in as typed first, and the change follows as a step of its own, so that an undo right after it
// takes back the change alone. Scripture is quoted as it stands: nothing changes inside a
// quotation or its citation, nor among the characters of a reference; pasted text is never
// changed, since only a key typed comes here.
import { scan } from '../bible.js';
import { blockAt, quotationAt } from '../document/schema.js';
import { placeCaret } from './positions.js';

// A quote after one of these (or at a line's start) opens; after anything else it closes.
const OPENS_AFTER = /[\s([{\u2014\u2013\u2018\u201c-]/u;

// What typing `typed` after the text `before` changes: how many characters before the caret go,
// and what stands in their place; null when nothing changes.
export function smartened(before, typed) {
  const prev = before.slice(-2, -1);
  if (typed === '"' || typed === "'") {
    const opening = prev === '' || OPENS_AFTER.test(prev);
    if (typed === '"') return { length: 1, text: opening ? '\u201c' : '\u201d' };
    return { length: 1, text: opening ? '\u2018' : '\u2019' };
  }
  if (typed === '-' && before.endsWith('--')) return { length: 2, text: '\u2014' };
  if (typed === '.' && before.endsWith('...')) return { length: 3, text: '\u2026' };
  return null;
}

const TYPED = new Set(['"', "'", '-', '.']);

// The text of the line from its start to the given point: the start of the line's textContent.
function textUpTo(line, node, offset) {
  const range = document.createRange();
  range.setStart(line, 0);
  range.setEnd(node, offset);
  return range.toString();
}

// Called once the engine has typed `typed` at the caret, as its own step. Gives whether the
// punctuation changed.
export function smartenTyped(editor, typed) {
  if (!TYPED.has(typed)) return false;
  const root = editor.el;
  const sel = window.getSelection();
  if (!sel || sel.rangeCount === 0 || !sel.isCollapsed) return false;
  const node = sel.anchorNode;
  const offset = sel.anchorOffset;
  // The changed characters all stand in the text the key typed into, the typed one last.
  if (!node || node.nodeType !== Node.TEXT_NODE || !root.contains(node) || node.data[offset - 1] !== typed) return false;
  if (quotationAt(root, node)) return false;
  const line = blockAt(root, node);
  const before = textUpTo(line, node, offset);
  const change = smartened(before, typed);
  if (!change || change.length > offset) return false;
  // Not among a reference's characters, as the underlining reads the line.
  const start = before.length - change.length;
  if (scan(line.textContent).some((m) => m.start < before.length && m.end > start)) return false;
  return editor.transact('smart-punctuation', () => {
    node.replaceData(offset - change.length, change.length, change.text);
    placeCaret(node, offset - change.length + change.text.length);
  }, { origin: 'typing' });
}

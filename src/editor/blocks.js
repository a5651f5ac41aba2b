// Headings and lists: the kind of the blocks the selection touches. Each change is one step of
// the document's history, made with plain node operations: the engine's own block commands wrap
// text in styled spans and lose blocks on the way. Scripture quotations are never touched.
import { holdsNoText, isBlock, isHeading, isLine, isList, isQuotation, isSlice, quotationAt } from '../document/schema.js';

const isElement = (n) => n && n.nodeType === Node.ELEMENT_NODE;
const insideQuote = (root, node) => quotationAt(root, node) !== null;

// The line block around a position, or null when the position is in loose text of a container.
function lineAt(root, node) {
  for (let n = node; n && n !== root; n = n.parentNode) {
    if (isLine(n)) return n;
    if (isBlock(n)) return null;
  }
  return null;
}

// Puts the loose inline run around a child of a container into a paragraph of its own.
function wrapLoose(child) {
  const parent = child.parentNode;
  let first = child;
  let last = child;
  while (first.previousSibling && !isBlock(first.previousSibling)) first = first.previousSibling;
  while (last.nextSibling && !isBlock(last.nextSibling)) last = last.nextSibling;
  const p = document.createElement('p');
  parent.insertBefore(p, first);
  for (let n = first, stop = last.nextSibling; n && n !== stop;) {
    const next = n.nextSibling;
    p.appendChild(n);
    n = next;
  }
  return p;
}

// The child of `container` that holds `node`.
function childOf(container, node) {
  let n = node;
  while (n && n.parentNode !== container) n = n.parentNode;
  return n;
}

function lineFor(root, node) {
  if (insideQuote(root, node)) return null;
  const line = lineAt(root, node);
  if (line) return line;
  let container = node.nodeType === Node.TEXT_NODE ? node.parentNode : node;
  while (container !== root && !isBlock(container) && !isSlice(container)) container = container.parentNode;
  const child = childOf(container, node);
  if (!child || isBlock(child)) return null;
  return wrapLoose(child);
}

// The node a boundary point stands at.
function nodeAt(container, offset) {
  if (container.nodeType !== Node.ELEMENT_NODE) return container;
  return container.childNodes[offset] ?? container.childNodes[offset - 1] ?? container;
}

// The line blocks the range touches, in document order, quotations left out. The walk goes from
// the first to the last, so its cost follows the selection, not the document.
function linesIn(root, range) {
  const startNode = nodeAt(range.startContainer, range.startOffset);
  const first = lineFor(root, startNode);
  if (range.collapsed) return first ? [first] : [];
  // Made before the walk, so that loose text at the end has its paragraph to be found.
  lineFor(root, nodeAt(range.endContainer, range.endOffset));
  const found = first ? [first] : [];
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_ELEMENT);
  walker.currentNode = first ?? startNode;
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    if (range.comparePoint(n, 0) > 0) break;
    if (isQuotation(n)) {
      // Its insides are not for changing: the walk goes on after it.
      let deepest = n;
      while (deepest.lastElementChild) deepest = deepest.lastElementChild;
      walker.currentNode = deepest;
      continue;
    }
    // A walk that starts inside a quotation meets its insides first.
    if (isLine(n) && range.intersectsNode(n) && !found.includes(n) && !insideQuote(root, n)) found.push(n);
  }
  // A selection that ends at the very start of a line (as a triple click leaves it) does not
  // take that line.
  const tail = found[found.length - 1];
  if (found.length > 1) {
    const before = document.createRange();
    before.setStart(tail, 0);
    before.setEnd(range.endContainer, range.endOffset);
    if (before.toString() === '' && !before.cloneContents().querySelector('br,img,hr')) found.pop();
  }
  return found;
}

// The selection as text positions, which survive the nodes around them being moved.
function keepSelection(root) {
  const sel = window.getSelection();
  if (!sel || sel.rangeCount === 0 || !root.contains(sel.anchorNode)) return () => {};
  const at = [sel.anchorNode, sel.anchorOffset, sel.focusNode, sel.focusOffset];
  const point = (node, offset) => {
    if (node.nodeType === Node.TEXT_NODE || node.childNodes.length === 0) return [node, offset];
    // An element boundary is kept as the child it stands before (or the end of the last one).
    const child = node.childNodes[offset];
    if (child) return [child, 'before'];
    return [node.lastChild, 'after'];
  };
  const a = point(at[0], at[1]);
  const f = point(at[2], at[3]);
  const back = ([node, where]) => {
    if (where === 'before') return [node.parentNode, Array.prototype.indexOf.call(node.parentNode.childNodes, node)];
    if (where === 'after') return [node.parentNode, Array.prototype.indexOf.call(node.parentNode.childNodes, node) + 1];
    return [node, where];
  };
  return (replaced) => {
    const fix = ([node, where]) => [replaced.get(node) ?? node, where];
    const [an, ao] = back(fix(a));
    const [fn, fo] = back(fix(f));
    if (!root.contains(an) || !root.contains(fn)) return;
    window.getSelection().setBaseAndExtent(an, ao, fn, fo);
  };
}

// A new element of the given kind in place of `el`, with its attributes and children.
function retag(el, tag, replaced) {
  const next = document.createElement(tag);
  for (const attr of Array.from(el.attributes)) next.setAttribute(attr.name, attr.value);
  while (el.firstChild) next.appendChild(el.firstChild);
  el.replaceWith(next);
  replaced.set(el, next);
  return next;
}

function ensureLine(el) {
  if (el.firstChild === null) el.appendChild(document.createElement('br'));
  return el;
}

// Splits the list of an item so that the given consecutive items are a list of their own.
function isolate(items) {
  const list = items[0].parentNode;
  const lastItem = items[items.length - 1];
  if (lastItem.nextSibling) {
    const tail = list.cloneNode(false);
    while (lastItem.nextSibling) tail.appendChild(lastItem.nextSibling);
    list.after(tail);
  }
  if (items[0].previousSibling) {
    const own = list.cloneNode(false);
    for (const item of items) own.appendChild(item);
    list.after(own);
    return own;
  }
  return list;
}

// An item taken out of its list becomes blocks of the given kind; blocks it holds stay as they are.
function itemToBlocks(li, tag, replaced) {
  const out = [];
  let run = null;
  for (let c = li.firstChild; c;) {
    const next = c.nextSibling;
    if (isBlock(c)) {
      run = null;
      out.push(c);
    } else {
      if (!run) {
        run = document.createElement(tag);
        out.push(run);
      }
      run.appendChild(c);
    }
    c = next;
  }
  if (out.length === 0) out.push(document.createElement(tag));
  for (const el of out) if (!isBlock(el) || el.localName === tag) ensureLine(el);
  li.replaceWith(...out);
  const line = out.find((el) => el.localName === tag);
  if (line) replaced.set(li, line);
  return out;
}

// Takes items out of their list (splitting it) as blocks of the given kind.
function unlist(items, tag, replaced) {
  for (const group of groupBy(items, (li) => li.parentNode)) {
    const list = isolate(group);
    const blocks = [];
    for (const li of group) blocks.push(...itemToBlocks(li, tag, replaced));
    list.replaceWith(...blocks);
  }
}

// Consecutive runs of elements that share a key and stand side by side.
function groupBy(els, key) {
  const groups = [];
  for (const el of els) {
    const group = groups[groups.length - 1];
    const prev = group && group[group.length - 1];
    if (prev && key(prev) === key(el) && adjacent(prev, el)) group.push(el);
    else groups.push([el]);
  }
  return groups;
}

function adjacent(a, b) {
  let n = a.nextSibling;
  while (n && !isElement(n) && /^\s*$/.test(n.textContent)) n = n.nextSibling;
  return n === b;
}

function mergeLists(list) {
  const tag = list.localName;
  const prev = list.previousElementSibling;
  if (prev && prev.localName === tag && adjacent(prev, list) && !prev.attributes.length && !list.attributes.length) {
    while (list.firstChild) prev.appendChild(list.firstChild);
    list.remove();
    list = prev;
  }
  const next = list.nextElementSibling;
  if (next && next.localName === tag && adjacent(list, next) && !next.attributes.length && !list.attributes.length) {
    while (next.firstChild) list.appendChild(next.firstChild);
    next.remove();
  }
}

const listOf = (li) => (isList(li.parentNode) ? li.parentNode.localName : null);

function kindOf(line) {
  if (line.localName === 'li') return listOf(line) === 'ol' ? 'numbered-list' : 'bullet-list';
  if (line.localName === 'h1') return 'heading-1';
  if (line.localName === 'h2') return 'heading-2';
  if (isHeading(line)) return 'heading';
  // A paragraph inside a list item belongs to the item.
  const li = line.parentNode && line.parentNode.closest && line.parentNode.closest('li');
  if (li) return listOf(li) === 'ol' ? 'numbered-list' : 'bullet-list';
  return 'paragraph';
}

const TAGS = { 'heading-1': 'h1', 'heading-2': 'h2', 'paragraph': 'p' };
const LIST_TAGS = { 'bullet-list': 'ul', 'numbered-list': 'ol' };

function setKind(lines, kind, replaced) {
  const tag = TAGS[kind];
  const items = lines.filter((el) => el.localName === 'li');
  unlist(items, tag, replaced);
  for (const el of lines) {
    if (el.localName === 'li' || el.localName === tag || !el.isConnected) continue;
    retag(el, tag, replaced);
  }
}

function makeList(lines, kind, replaced) {
  const tag = LIST_TAGS[kind];
  // Items of the other kind of list change kind where they stand.
  for (const group of groupBy(lines.filter((el) => el.localName === 'li' && listOf(el) !== tag), (li) => li.parentNode)) {
    const list = isolate(group);
    mergeLists(retag(list, tag, replaced));
  }
  const loose = lines.filter((el) => el.localName !== 'li' && !el.parentNode.closest('li'));
  for (const group of groupBy(loose, (el) => el.parentNode)) {
    const list = document.createElement(tag);
    group[0].before(list);
    for (const el of group) {
      const li = document.createElement('li');
      while (el.firstChild) li.appendChild(el.firstChild);
      ensureLine(li);
      el.remove();
      replaced.set(el, li);
      list.appendChild(li);
    }
    mergeLists(list);
  }
}

// Gives the kind the block at the selection has: 'heading-1', 'heading-2', 'heading',
// 'paragraph', 'bullet-list', 'numbered-list', or null outside the document or in a quotation.
export function blockKindAt(root) {
  const sel = window.getSelection();
  if (!sel || sel.rangeCount === 0 || !root.contains(sel.anchorNode) || insideQuote(root, sel.anchorNode)) return null;
  const line = lineAt(root, sel.anchorNode);
  return line ? kindOf(line) : 'paragraph';
}

// Gives the lines the selection touches the asked kind, or makes them paragraphs when all of
// them have that kind already. Runs inside a history step; gives false when it found no line.
export function applyBlockKind(root, kind) {
  const sel = window.getSelection();
  if (!sel || sel.rangeCount === 0 || !root.contains(sel.getRangeAt(0).commonAncestorContainer)) return false;
  // An empty document gets the line the writer is about to type.
  if (root.firstChild === null) {
    const p = ensureLine(document.createElement('p'));
    root.appendChild(p);
    sel.setBaseAndExtent(p, 0, p, 0);
  }
  const restore = keepSelection(root);
  const range = sel.getRangeAt(0).cloneRange();
  const lines = linesIn(root, range);
  if (lines.length === 0) return false;
  const off = kind !== 'paragraph' && lines.every((el) => kindOf(el) === kind);
  const target = off ? 'paragraph' : kind;
  const replaced = new Map();
  if (LIST_TAGS[target]) makeList(lines, target, replaced);
  else setKind(lines, target, replaced);
  restore(replaced);
  return true;
}

// The headings among the lines the selection touches become paragraphs; lists and the other lines
// stay what they are (Clear Formatting). Runs inside a history step.
export function headingsToParagraphs(root) {
  const sel = window.getSelection();
  if (!sel || sel.rangeCount === 0 || !root.contains(sel.getRangeAt(0).commonAncestorContainer)) return;
  const restore = keepSelection(root);
  const replaced = new Map();
  for (const line of linesIn(root, sel.getRangeAt(0).cloneRange())) if (isHeading(line)) retag(line, 'p', replaced);
  restore(replaced);
}

// The command: one step of the document's history and one update, like any other edit.
export function runBlockCommand(editor, kind, tell) {
  if (editor.busy) return;
  editor.focus();
  const root = editor.el;
  // A line that already has the kind asked for (a paragraph made a paragraph) changes nothing.
  if (editor.transact(kind, () => applyBlockKind(root, kind))) return;
  const sel = window.getSelection();
  if (sel && sel.rangeCount > 0 && insideQuote(root, sel.anchorNode)) tell('Quotations keep their form.');
}

// Outlines: an item made a sub-item of the item above it (a list of the same kind inside that
// item) and brought back out again. The items are moved, never copied, so their text nodes, and
// the caret in them, stay the same.

// The list item holding a node, below root; a quotation's insides hold none the writer can move.
function itemAt(root, node) {
  for (let n = node; n && n !== root; n = n.parentNode) {
    if (isQuotation(n)) return null;
    if (isElement(n) && n.localName === 'li' && isList(n.parentNode)) return n;
  }
  return null;
}

// The items the selection touches, each taken once: an item inside another taken item moves
// with it.
function itemsIn(root, range) {
  const first = itemAt(root, nodeAt(range.startContainer, range.startOffset));
  if (range.collapsed) return first ? [first] : [];
  const found = first ? [first] : [];
  const last = itemAt(root, nodeAt(range.endContainer, range.endOffset));
  if (first !== last) {
    for (const li of root.querySelectorAll('li')) {
      if (li !== first && range.intersectsNode(li) && itemAt(root, li) === li && !found.includes(li)) found.push(li);
    }
  }
  return found.filter((li) => !found.some((other) => other !== li && other.contains(li)));
}

// The sub-list at the end of an item that an item of the given kind of list joins, or null.
function subListOf(li, tag) {
  const last = li.lastElementChild;
  return last && last.localName === tag && isList(last) ? last : null;
}

// Makes the item a sub-item of the one above it; false for the first item of a list.
function indentItem(li) {
  const prev = li.previousElementSibling;
  if (!prev || prev.localName !== 'li') return false;
  const tag = li.parentNode.localName;
  let sub = subListOf(prev, tag);
  if (!sub) {
    sub = document.createElement(tag);
    prev.appendChild(sub);
  }
  sub.appendChild(li);
  // The item's own sub-items, now at the same depth as the item, follow it as its siblings do.
  const own = subListOf(li, tag);
  if (own && !own.attributes.length) {
    while (own.firstElementChild) sub.appendChild(own.firstElementChild);
    own.remove();
  }
  return true;
}

// Brings a sub-item one level out, after the item that held it; the items below it in its list
// become its own sub-items. An item of a list that is in no item leaves the list as a paragraph.
function outdentItem(li, replaced) {
  const list = li.parentNode;
  const holder = list.parentNode;
  if (!isElement(holder) || holder.localName !== 'li' || !isList(holder.parentNode)) {
    unlist([li], 'p', replaced);
    return true;
  }
  if (li.nextElementSibling) {
    let sub = subListOf(li, list.localName);
    if (!sub) {
      sub = list.cloneNode(false);
      li.appendChild(sub);
    }
    while (li.nextSibling) sub.appendChild(li.nextSibling);
  }
  holder.after(li);
  if (!list.firstElementChild) list.remove();
  return true;
}

function moveItems(root, out) {
  const sel = window.getSelection();
  if (!sel || sel.rangeCount === 0 || !root.contains(sel.getRangeAt(0).commonAncestorContainer)) return false;
  const items = itemsIn(root, sel.getRangeAt(0));
  if (items.length === 0) return false;
  const restore = keepSelection(root);
  const replaced = new Map();
  let moved = false;
  for (const li of items) moved = (out ? outdentItem(li, replaced) : indentItem(li)) || moved;
  restore(replaced);
  return moved;
}

// Whether the selection stands in a list item the writer can move.
export function inListItem(root) {
  const sel = window.getSelection();
  if (!sel || sel.rangeCount === 0) return false;
  return itemsIn(root, sel.getRangeAt(0)).length > 0;
}

// Whether the caret stands in an empty sub-item (nothing typed in it, no sub-items of its own),
// where Enter goes one level out instead of making another empty item.
export function inEmptySubItem(root) {
  const sel = window.getSelection();
  if (!sel || sel.rangeCount === 0 || !sel.isCollapsed) return false;
  const li = itemAt(root, sel.anchorNode);
  if (!li || !holdsNoText(li) || li.querySelector('ul,ol')) return false;
  const holder = li.parentNode.parentNode;
  return isElement(holder) && holder.localName === 'li';
}

// Tab and Shift+Tab in a list: one step of the history each. Gives whether anything moved.
export function runItemCommand(editor, out) {
  if (editor.busy) return false;
  const root = editor.el;
  return editor.transact(out ? 'outdent-item' : 'indent-item', () => moveItems(root, out));
}

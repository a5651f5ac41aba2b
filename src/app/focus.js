// Where the keyboard goes. Tab and Shift+Tab outside the document are commands of the key table
// (commands.js), carried out here: the focus goes to the next or previous stop, never to one nobody
// can see; the last stop goes on to the first and Shift+Tab from the first to the last; the
// document, when its turn comes, gets its caret back where the writer left it. In the find bar Tab
// goes from the query straight to the replacement and Shift+Tab back. Escape on a toolbar button
// or in the cited list goes back to the document.

const $ = (id) => document.getElementById(id);

// The stops Tab reaches, in document order: those shown and not taken out of the order (the
// document is one, whatever the engine says of an editable element's order).
function stops(editor) {
  const all = document.querySelectorAll('button, input, select, textarea, a[href], [tabindex], [contenteditable="true"]');
  return Array.prototype.filter.call(all, (el) => (el === editor.el || el.tabIndex >= 0) && !el.disabled &&
    !el.closest('[hidden]') && el.getClientRects().length > 0);
}

// Stops that lead somewhere else than the next in the page's order.
function shortcut(from, backward) {
  const replaceShown = !$('replace-row').hidden;
  if (replaceShown && !backward && from === $('find-input')) return $('replace-input');
  if (replaceShown && backward && from === $('replace-input')) return $('find-input');
  return null;
}

// Moves the focus one stop on (or back); gives whether it moved.
export function moveFocus(editor, backward) {
  const from = document.activeElement;
  let next = shortcut(from, backward);
  if (!next) {
    const list = stops(editor);
    if (list.length === 0) return false;
    const at = list.indexOf(from);
    if (at < 0) next = editor.el;
    else next = list[(at + (backward ? list.length - 1 : 1)) % list.length];
  }
  if (next === editor.el) {
    editor.focus();
  } else {
    next.focus();
    // A box the focus comes to by Tab has its text selected, ready to be typed over.
    if (next.localName === 'input') next.select();
  }
  return true;
}

export function wireFocus(editor) {
  const back = (e) => {
    if (e.key !== 'Escape' || e.defaultPrevented) return;
    e.preventDefault();
    editor.focus();
  };
  $('toolbar').addEventListener('keydown', (e) => {
    if (e.target.closest('#more-menu')) return;
    back(e);
  });
  $('cited-list').addEventListener('keydown', back);
}

// Where the keyboard goes: Tab never leaves the page for a stop nobody can see (the last stop goes
// on to the first, Shift+Tab from the first to the last), and Escape on a toolbar button or in the
// cited list goes back to the document, its caret where it was.

// The stops Tab reaches, in document order: those shown and not taken out of the order.
function stops() {
  const all = document.querySelectorAll('button, input, [tabindex], [contenteditable="true"]');
  return Array.prototype.filter.call(all, (el) => el.tabIndex >= 0 && !el.disabled &&
    !el.closest('[hidden]') && el.getClientRects().length > 0);
}

export function wireFocus(editor) {
  window.addEventListener('keydown', (e) => {
    // The engine names Shift+Tab's key "Unidentified"; its place on the keyboard is Tab's.
    if ((e.key !== 'Tab' && e.code !== 'Tab') || e.defaultPrevented || e.ctrlKey || e.altKey || e.metaKey) return;
    const list = stops();
    if (list.length === 0) return;
    const at = list.indexOf(document.activeElement);
    let next = null;
    if (at < 0) next = editor.el;
    else if (!e.shiftKey && at === list.length - 1) next = list[0];
    else if (e.shiftKey && at === 0) next = list[list.length - 1];
    if (!next) return;
    e.preventDefault();
    if (next === editor.el) editor.focus();
    else next.focus();
  });
  const back = (e) => {
    if (e.key !== 'Escape' || e.defaultPrevented) return;
    e.preventDefault();
    editor.focus();
  };
  document.getElementById('toolbar').addEventListener('keydown', (e) => {
    if (e.target.closest('#more-menu')) return;
    back(e);
  });
  document.getElementById('cited-list').addEventListener('keydown', back);
}

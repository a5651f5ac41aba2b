// The toolbar's drop-down menu of further commands. Its entries are ordinary command buttons, so the
// toolbar's one click listener runs them; this module only opens, closes and steers the menu.

export function wireMenu(button, menu, onClose) {
  const items = () => Array.from(menu.querySelectorAll('button[data-cmd]'));
  const isOpen = () => !menu.hidden;
  const close = (returnFocus) => {
    if (!isOpen()) return;
    menu.hidden = true;
    button.setAttribute('aria-expanded', 'false');
    if (returnFocus && onClose) onClose();
  };
  const open = (focusFirst) => {
    menu.hidden = false;
    button.setAttribute('aria-expanded', 'true');
    if (focusFirst) items()[0]?.focus();
  };
  button.addEventListener('click', () => (isOpen() ? close(true) : open(false)));
  button.addEventListener('keydown', (e) => {
    if (e.key === 'ArrowDown' || e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      open(true);
    }
  });
  menu.addEventListener('keydown', (e) => {
    const list = items();
    const at = list.indexOf(document.activeElement);
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      const step = e.key === 'ArrowDown' ? 1 : -1;
      list[(at + step + list.length) % list.length].focus();
    } else if (e.key === 'Escape') {
      e.preventDefault();
      close(true);
    } else if (e.key === 'Tab') {
      close(false);
    }
  });
  // A chosen entry runs through the toolbar's listener, which comes after this one; the menu goes.
  menu.addEventListener('click', (e) => {
    if (e.target.closest('button[data-cmd]')) close(false);
  });
  // Opened by the mouse, the menu leaves the focus in the document; Escape still closes it there,
  // and goes no further.
  document.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape' || !isOpen() || menu.contains(document.activeElement)) return;
    e.preventDefault();
    e.stopPropagation();
    close(false);
  }, true);
  document.addEventListener('mousedown', (e) => {
    if (isOpen() && !menu.contains(e.target) && !button.contains(e.target)) close(false);
  });
  window.addEventListener('blur', () => close(false));
}

// The toolbar's drop-down menu of further commands. Its entries are ordinary command buttons, so the
// toolbar's one click listener runs them; this module only opens, closes and steers the menu.

const ITEMS = 'button[role="menuitem"], button[role="menuitemcheckbox"], button[role="menuitemradio"]';

// The entries reachable now: those of a submenu count while it is open.
const reachable = (menu) => Array.from(menu.querySelectorAll(ITEMS))
  .filter((b) => !b.disabled && !b.parentElement.closest('[hidden]'));

// Each entry shows its keys at its end, as its tooltip names them ("Print… (Ctrl+P)"). The label is
// for the eye: the entry's name stays its own words.
const KEYS = /\(((?:Ctrl|Shift|Alt|F\d+)[^()]*)\)$/;

function showKeys(menu) {
  for (const item of menu.querySelectorAll(ITEMS)) {
    const keys = KEYS.exec(item.title ?? '');
    if (!keys || item.querySelector('.keys')) continue;
    const label = document.createElement('span');
    label.className = 'keys';
    label.setAttribute('aria-hidden', 'true');
    label.textContent = keys[1];
    item.append(label);
  }
}

export function wireMenu(button, menu, onClose) {
  showKeys(menu);
  const items = () => reachable(menu);
  const isOpen = () => !menu.hidden;
  const close = (returnFocus) => {
    if (!isOpen()) return;
    for (const opener of menu.querySelectorAll('button[aria-controls]')) collapse(opener);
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
  // A chosen entry runs through the toolbar's listener (or its submenu's), which comes after this
  // one; the menu goes, a check item's too (the document has the focus back: a check item opens
  // nothing that would take it). An entry that opens a submenu keeps it.
  menu.addEventListener('click', (e) => {
    const item = e.target.closest(ITEMS);
    if (item && !item.hasAttribute('aria-haspopup')) close(item.getAttribute('role') !== 'menuitem');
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

function collapse(opener) {
  const submenu = document.getElementById(opener.getAttribute('aria-controls'));
  if (submenu) submenu.hidden = true;
  opener.setAttribute('aria-expanded', 'false');
}

// A submenu opened in place under its entry in a menu, filled afresh each time it opens:
// `fill()` resolves with its entries, { label, detail, title, value, checked }; `choose(value)` runs
// the one chosen. An entry given `checked` is a check item, shown ticked when it is true. Right arrow, Enter or Space on the entry open it with the focus on its first item; Left
// arrow goes back to the entry.
export function wireSubmenu(opener, submenu, fill, choose, { empty = 'None' } = {}) {
  const open = async (focusFirst) => {
    let entries = [];
    try {
      entries = await fill();
    } catch {
      entries = [];
    }
    const buttons = entries.map(({ label, detail, title, value, checked }) => {
      const b = document.createElement('button');
      b.setAttribute('role', checked === undefined ? 'menuitem' : 'menuitemcheckbox');
      if (checked !== undefined) b.setAttribute('aria-checked', String(checked === true));
      b.dataset.value = value;
      if (title) b.title = title;
      const name = document.createElement('span');
      name.className = 'recent-name';
      name.textContent = label;
      b.append(name);
      if (detail) {
        const more = document.createElement('span');
        more.className = 'recent-folder';
        more.textContent = detail;
        b.append(more);
      }
      return b;
    });
    if (buttons.length === 0) {
      const none = document.createElement('button');
      none.setAttribute('role', 'menuitem');
      none.disabled = true;
      none.textContent = empty;
      buttons.push(none);
    }
    submenu.replaceChildren(...buttons);
    submenu.hidden = false;
    opener.setAttribute('aria-expanded', 'true');
    if (focusFirst) (reachable(submenu)[0] ?? opener).focus();
  };
  opener.addEventListener('click', () => {
    if (submenu.hidden) open(false);
    else collapse(opener);
  });
  opener.addEventListener('keydown', (e) => {
    if (e.key === 'ArrowRight' || e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      open(true);
    } else if (e.key === 'ArrowLeft') {
      e.preventDefault();
      collapse(opener);
    }
  });
  submenu.addEventListener('keydown', (e) => {
    if (e.key !== 'ArrowLeft') return;
    e.preventDefault();
    collapse(opener);
    opener.focus();
  });
  submenu.addEventListener('click', (e) => {
    const b = e.target.closest('button[data-value]');
    if (b) choose(b.dataset.value);
  });
}

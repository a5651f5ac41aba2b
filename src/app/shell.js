// The page's side of the contract with the native shell: the only module that reads the bridge the
// shell injects (`__SHELL__`), and the only place that defines what the shell calls in the page.
// Outside the shell (the page opened in a browser) every call here answers as a shell would that
// has nothing to give: no path, no identity, no printer.
const bridge = globalThis.__SHELL__;

export const hasShell = !!(bridge && bridge.core && typeof bridge.core.invoke === 'function');

// A native command: resolves with its JSON result, rejects with its failure text.
export function invoke(command, args) {
  if (!hasShell) return Promise.reject(new Error('There is no shell to run this command.'));
  return bridge.core.invoke(command, args);
}

// The file dialogs: a path, or null when cancelled (and always without the shell).
export async function askOpen(options) {
  if (!hasShell || !bridge.dialog) return null;
  const path = await bridge.dialog.open(options);
  return typeof path === 'string' ? path : null;
}

export async function askSave(options) {
  if (!hasShell || !bridge.dialog) return null;
  const path = await bridge.dialog.save(options);
  return typeof path === 'string' ? path : null;
}

// The shell's confirmation dialog: true only for OK; the browser's own box without the shell.
// `title` is its question, `message` the line below it; `ok`, when given, names the OK button
// (with its mnemonic: "Save as _Text"). Cancel is always the default.
export async function askConfirm(message, title, { ok = '' } = {}) {
  if (bridge && bridge.dialog && typeof bridge.dialog.confirm === 'function') {
    return (await bridge.dialog.confirm(message, { title, ok })) === true;
  }
  return window.confirm(message);
}

// Printing: the shell's print dialog and PDF export; null without them.
export const printer = bridge && bridge.print && typeof bridge.print.pdf === 'function' ? bridge.print : null;

// The item the page offers for the context menu about to open (empty text: none).
export function offerMenuItem(text) {
  if (bridge && bridge.menu) bridge.menu.offer(text).catch(() => {});
}

// What the shell knows of the document without asking the page (its edited mark and path, a copy
// to bring back after a crash, readiness for keys); null without the shell.
export const session = bridge && bridge.session ? bridge.session : null;

// Windows and the desktop's files: another window, this window closed through the close question,
// the program's recent files, and the file this window now has (added to the recent files; tells
// whether another window has it open too); null without the shell.
export const desktop = bridge && bridge.desktop ? bridge.desktop : null;

// The calls the shell makes into the page. Each is a global the shell evaluates by name:
//   tessalineSaveForClose(): save as Ctrl+S does; resolves true once the document is saved
//   tessalineMenuChosen():   the page's context-menu item was chosen
//   tessalineOpenPath(path): open the file at path as Open does (given on the command line, dropped)
const CALLS = {
  'save-for-close': 'tessalineSaveForClose', 'menu-chosen': 'tessalineMenuChosen', 'open-path': 'tessalineOpenPath',
};

export function answerShell(call, fn) {
  Object.defineProperty(globalThis, CALLS[call], { value: fn, configurable: false });
}

// Bytes cross the bridge as base64 text (the commands read_bytes and write_bytes).
function toBase64(bytes) {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

function fromBase64(text) {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export async function readBytes(path) {
  return fromBase64(await invoke('read_bytes', { path }));
}

export function writeBytes(path, bytes) {
  return invoke('write_bytes', { path, base64: toBase64(bytes) });
}

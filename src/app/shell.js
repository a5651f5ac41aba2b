// The page's side of the contract with the native shell: the only module that reads the bridge the
// shell injects (`__SHELL__`). Its wrappers, `shell.{group}.{method}`, come from the same table the
// shell builds that bridge from (contract.json), as do the globals the shell calls in the page.
// Outside the shell (the page opened in a browser) every wrapper answers as a shell would that has
// nothing to give: no path, no identity, no printer; the browser's own confirm and print stand in
// for the shell's.
import contract from './contract.json' with { type: 'json' };

const bridge = globalThis.__SHELL__;

export const hasShell = !!(bridge && bridge.core && typeof bridge.core.invoke === 'function');

// Failures cross as values, { code, path, cause }; status.js words them.
const NO_SHELL = Object.freeze({ code: 'no_shell', path: null, cause: 'no shell' });

const STAND_INS = {
  confirm: (message) => window.confirm(message),
  print: () => { window.print(); return null; },
};

// What a method answers without the shell, as its row of the table says.
function outside({ outside: what = { value: null } }) {
  if (what.fails) return () => Promise.reject({ ...NO_SHELL, code: what.fails });
  if (what.page) return async (...args) => STAND_INS[what.page](...args);
  return async () => structuredClone(what.value);
}

function wrapper(group, name, method) {
  const native = hasShell ? bridge[group]?.[name] : undefined;
  return typeof native === 'function' ? (...args) => native(...args) : outside(method);
}

export const shell = Object.freeze(Object.fromEntries(Object.entries(contract.groups).map(([group, methods]) => [
  group, Object.freeze(Object.fromEntries(Object.entries(methods).map(([name, method]) => [
    name, wrapper(group, name, method)]))),
])));

// A native command: resolves with its JSON result, rejects with its failure.
export function invoke(command, args) {
  return shell.core.invoke(command, args);
}

// The file dialogs: a path, or null when cancelled (and always without the shell).
export async function askOpen(options) {
  const path = await shell.dialog.open(options);
  return typeof path === 'string' ? path : null;
}

export async function askSave(options) {
  const path = await shell.dialog.save(options);
  return typeof path === 'string' ? path : null;
}

// The shell's confirmation dialog: true only for OK; the browser's own box without the shell.
// `title` is its question, `message` the line below it; `ok`, when given, names the OK button
// (with its mnemonic: "Save as _Text"). Cancel is always the default.
export async function askConfirm(message, title, { ok = '' } = {}) {
  return (await shell.dialog.confirm(message, { title, ok })) === true;
}

// The item the page offers for the context menu about to open (empty text: none).
export function offerMenuItem(text) {
  shell.menu.offer(text).catch(() => {});
}

// The calls the shell makes into the page, each a global the shell evaluates by the name the table
// gives it:
//   save-for-close: save as Ctrl+S does; resolves true once the document is saved
//   menu-chosen:    the page's context-menu item was chosen
//   open-path:      open the file at the path given as Open does (given on the command line, dropped);
//                   resolves whether it went ahead (false: the writer kept the document shown)
//   tell:           show the writer what the shell has to say, a value as failures are ({ code, path, cause })
export function answerShell(call, fn) {
  const name = contract.pageCalls[call];
  if (!name) throw new Error(`The shell makes no call ${call}.`);
  Object.defineProperty(globalThis, name, { value: fn, configurable: false });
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

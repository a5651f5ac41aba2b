// The status bar's message area: one message of one of three kinds. A passing one ('flash') goes
// after 2500 ms; a 'notice' (a failure, or what a load left out) must be read, so it stays until the
// next message or the next edit; a 'progress' message stays until its operation ends.
const $ = (id) => document.getElementById(id);

let infoTimer = null;
let infoKind = null;
// Counts the messages shown, so an operation clears only its own progress message.
let infoSerial = 0;

function showInfo(message, kind) {
  const area = $('status-info');
  area.textContent = message;
  area.title = message;
  area.classList.toggle('notice', !!message && kind === 'notice');
  clearTimeout(infoTimer);
  infoTimer = null;
  infoKind = message ? kind : null;
  infoSerial += 1;
  if (message && kind === 'flash') infoTimer = setTimeout(() => showInfo('', null), 2500);
  return infoSerial;
}

export function flashInfo(message) {
  showInfo(message, 'flash');
}

export function showNotice(message) {
  showInfo(message, 'notice');
}

// A notice is over once the writer has moved on (an edit, a successful save).
export function clearNotice() {
  if (infoKind === 'notice') showInfo('', null);
}

// A failure as the shell tells it, { code, path, cause } (the shell words the same codes the same way
// in failure.cpp), worded for the writer.
const WORDINGS = {
  read: (f) => `Couldn't read ${f.path}: ${f.cause}`,
  write: (f) => `Couldn't write ${f.path}: ${f.cause}`,
  export: (f) => `Couldn't export ${f.path}: ${f.cause}`,
  open: (f) => `Couldn't open ${f.path}: ${f.cause}`,
  print: (f) => `Couldn't print: ${f.cause}`,
  window: (f) => `Couldn't start another window: ${f.cause}`,
  refused: (f) => `Call refused: ${f.cause}`,
  unknown_command: (f) => `Command ${f.command} not found`,
  not_allowed: (f) => `Command ${f.command} not allowed by ACL`,
  invalid_args: (f) => `invalid args \`${f.key}\` for command \`${f.command}\`: ${f.cause}`,
  command: (f) => `Command ${f.command} failed: ${f.cause}`,
  no_shell: () => 'There is no shell to run this command.',
  draft: (f) => `Unsaved changes can't be kept as a draft: ${f.cause}.`,
  draft_again: () => 'Unsaved changes are kept as a draft again.',
};

const isFailure = (v) => v !== null && typeof v === 'object' && Object.hasOwn(WORDINGS, v.code);

// The step a failure was when it is told as what was being done: a read while opening a file the
// shell gave the page, a write while exporting.
const STEP = { open: 'read', export: 'write' };

// The one place a failure becomes text: a failure value by its code, anything else thrown by its
// message. `doing` ({ code, path }) tells it as a step of that: its own read or write of that path by
// the cause alone ("Couldn't open {path}: {cause}"), any other failure whole after the colon.
export function failureText(failure, doing = null) {
  if (doing) {
    const own = isFailure(failure) && (failure.code === doing.code || failure.code === STEP[doing.code]) &&
      failure.path === doing.path;
    return WORDINGS[doing.code]({ path: doing.path, cause: own ? failure.cause : failureText(failure) });
  }
  if (isFailure(failure)) return WORDINGS[failure.code](failure);
  if (typeof failure === 'string') return failure;
  if (failure && typeof failure.message === 'string') return failure.message;
  return failure === undefined || failure === null ? '' : String(failure);
}

export function tellFailure(error) {
  const text = failureText(error);
  if (text) showNotice(text);
}

// Reads and writes of everyday files end within a moment, and a message shown and taken away that
// fast would only flicker. Beyond a delay a user starts to wonder whether anything happens, so a
// longer operation says what it is doing.
const PROGRESS_DELAY_MS = 300;

export async function withProgress(message, work, delay = PROGRESS_DELAY_MS) {
  let shown = null;
  const timer = setTimeout(() => { shown = showInfo(message, 'progress'); }, delay);
  try {
    return await work();
  } finally {
    clearTimeout(timer);
    if (shown !== null && shown === infoSerial) showInfo('', null);
  }
}

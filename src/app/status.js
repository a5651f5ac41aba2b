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

// The shell rejects with its failure text; anything else thrown is told by its message.
export function failureText(error) {
  if (typeof error === 'string') return error;
  if (error && typeof error.message === 'string') return error.message;
  return error === undefined || error === null ? '' : String(error);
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

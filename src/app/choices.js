// The writer's standing choices about the document: how large it shows on screen (its zoom),
// whether punctuation typed into it is made typographic, and the languages its spelling is checked
// in. The shell keeps them for the next start.
// None is part of the document: the zoom is the screen's alone (printing and exports lay the
// document out at its own size), smart punctuation only changes what is typed from then on, and
// the languages only what the checker marks.
import { keepChoice, keptChoices } from './session.js';
import { shell } from './shell.js';

const $ = (id) => document.getElementById(id);

// The usual steps of a zoom, in percent.
export const ZOOM_STEPS = [50, 67, 80, 90, 100, 110, 120, 133, 150, 170, 200, 240, 300];

let editor = null;
let zoom = 100;

// Only the document area grows: the toolbar, the panel and the status bar keep their size.
function showZoom() {
  document.documentElement.style.setProperty('--doc-zoom', String(zoom / 100));
  $('status-zoom').textContent = zoom === 100 ? '' : `Zoom ${zoom}%`;
}

export function zoomLevel() {
  return zoom;
}

function setZoom(percent) {
  if (percent === zoom) return;
  zoom = percent;
  showZoom();
  keepChoice({ zoom });
  // What the writer was looking at stays in sight.
  editor.revealCaret();
}

// One step larger (+1) or smaller (-1), within the steps; a kept zoom between two steps goes to the
// next one in that direction.
export function zoomStep(direction) {
  const next = direction > 0 ? ZOOM_STEPS.find((z) => z > zoom) : ZOOM_STEPS.findLast((z) => z < zoom);
  if (next !== undefined) setZoom(next);
}

export function resetZoom() {
  setZoom(100);
}

// A wheel or a touchpad with Ctrl held zooms the document; a touchpad's many small moves add up to
// one step, as a wheel's notch does.
const WHEEL_STEP = 50;

function wireWheel() {
  let travel = 0;
  window.addEventListener('wheel', (e) => {
    if (!e.ctrlKey) return;
    e.preventDefault();
    const delta = e.deltaMode === WheelEvent.DOM_DELTA_PIXEL ? e.deltaY : e.deltaY * WHEEL_STEP;
    if (Math.sign(delta) !== Math.sign(travel)) travel = 0;
    travel += delta;
    if (Math.abs(travel) < WHEEL_STEP) return;
    travel = 0;
    zoomStep(delta < 0 ? 1 : -1);
  }, { passive: false });
}

function showSmartPunctuation() {
  const item = document.querySelector('button[data-cmd="smart-punctuation"]');
  if (item) item.setAttribute('aria-checked', String(editor.smartPunctuation));
}

export function toggleSmartPunctuation() {
  editor.smartPunctuation = !editor.smartPunctuation;
  showSmartPunctuation();
  keepChoice({ smartPunctuation: editor.smartPunctuation });
}

// The dictionaries installed, by their languages' own names, those checked with now ticked. The
// shell chooses them and keeps the choice; the page never holds it.
export async function spellingEntries() {
  const installed = await shell.spelling.languages();
  return installed.map(({ tag, name, chosen }) => ({ label: name, value: tag, checked: chosen }));
}

// Checks with one more dictionary, or one fewer; the last one stays (spell checking itself is not
// turned off here).
export async function toggleSpelling(tag) {
  const now = (await shell.spelling.languages()).filter((d) => d.chosen).map((d) => d.tag);
  const next = now.includes(tag) ? now.filter((t) => t !== tag) : [...now, tag];
  if (next.length > 0) await shell.spelling.choose({ languages: next });
}

// Takes the choices the last run kept (the defaults where none is): a zoom between the bounds of
// the steps as it was, smart punctuation on.
export async function initChoices(theEditor) {
  editor = theEditor;
  const kept = await keptChoices();
  const first = ZOOM_STEPS[0];
  const last = ZOOM_STEPS[ZOOM_STEPS.length - 1];
  if (kept.zoom !== null) zoom = Math.min(last, Math.max(first, kept.zoom));
  showZoom();
  editor.smartPunctuation = kept.smartPunctuation ?? true;
  showSmartPunctuation();
  wireWheel();
}

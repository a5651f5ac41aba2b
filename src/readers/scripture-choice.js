// The writer's standing choices about Scripture: the translation looked up, searched, quoted and
// previewed, and the style quotations are made in. The panel sets them (and has the shell keep
// them); the preview and the panel read them here.
import { DEFAULT_TRANSLATION, isTranslation } from '../bible.js';
import { DEFAULT_STYLE, NUMBER_STYLES, SUPPLIED_STYLES } from '../document/schema.js';

let translation = DEFAULT_TRANSLATION;
let style = DEFAULT_STYLE;
const listeners = [];

export const chosenTranslation = () => translation;
export const quotationStyle = () => style;

// fn(): a choice changed.
export function onScriptureChoice(fn) {
  listeners.push(fn);
}

// A translation this build has; anything else leaves the choice as it was. Whether it changed.
export function chooseTranslation(id) {
  if (!isTranslation(id) || id === translation) return false;
  translation = id;
  for (const fn of listeners) fn();
  return true;
}

// Any of { numbers, perLine, supplied }; values outside their sets are left out. Whether the
// style changed.
export function chooseStyle(choice) {
  const next = { ...style };
  if (NUMBER_STYLES.includes(choice?.numbers)) next.numbers = choice.numbers;
  if (typeof choice?.perLine === 'boolean') next.perLine = choice.perLine;
  if (SUPPLIED_STYLES.includes(choice?.supplied)) next.supplied = choice.supplied;
  if (next.numbers === style.numbers && next.perLine === style.perLine && next.supplied === style.supplied) return false;
  style = Object.freeze(next);
  for (const fn of listeners) fn();
  return true;
}

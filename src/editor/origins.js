// Where an edit came from, by the engine's input type or the page's own command name: the origin
// every update of the document carries.
export function originOf(kind) {
  if (kind === 'insertFromPaste' || kind === 'insertFromPasteAsQuotation') return 'paste';
  if (kind === 'insertFromDrop' || kind === 'deleteByDrag') return 'drop';
  if (kind === 'historyUndo') return 'undo';
  if (kind === 'historyRedo') return 'redo';
  if (/^(?:insert|delete)/.test(kind)) return 'typing';
  return 'command';
}

// The build's identity, as the shell reports it; a neutral one when there is no shell.
import { hasShell, invoke } from './app/shell.js';

export const NEUTRAL = Object.freeze({
  id: 'full',
  displayName: 'Editor',
  productSlug: 'editor',
  hasCodingTools: true,
  bibleProminent: false,
});

export async function loadEdition() {
  if (!hasShell) return NEUTRAL;
  try {
    const info = await invoke('app_info');
    return {
      id: info.edition,
      displayName: info.name,
      productSlug: info.slug,
      hasCodingTools: info.hasCodingTools,
      bibleProminent: info.bibleProminent,
    };
  } catch {
    return NEUTRAL;
  }
}

// The build's identity, as the shell reports it; a neutral one when there is no shell.

const shell = globalThis.__SHELL__;

export const NEUTRAL = Object.freeze({
  id: 'full',
  displayName: 'Editor',
  productSlug: 'editor',
  hasCodingTools: true,
  bibleProminent: false,
});

export async function loadEdition() {
  if (!shell || !shell.core || typeof shell.core.invoke !== 'function') return NEUTRAL;
  try {
    const info = await shell.core.invoke('app_info');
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

// Loads the page's Bible module under Node, with fetch answering from the shipped file.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

export const KJV_PATH = fileURLToPath(new URL('../../src/assets/kjv.json', import.meta.url));
export const KJV_TEXT = readFileSync(KJV_PATH, 'utf8');

export let fetchCount = 0;
globalThis.fetch = async (url) => {
  fetchCount += 1;
  if (url !== 'assets/kjv.json') throw new TypeError(`unexpected fetch of ${url}`);
  // As the page's fetch answers: the file's bytes, its text or its value.
  return {
    arrayBuffer: async () => new TextEncoder().encode(KJV_TEXT).buffer,
    text: async () => KJV_TEXT,
    json: async () => JSON.parse(KJV_TEXT),
  };
};

export const bible = await import('../../src/bible.js');

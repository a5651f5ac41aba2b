// An office file as a zip package, read within bounds. A few megabytes of zip can declare gigabytes
// of parts (a zip bomb), and a reader that inflates whatever it finds takes the machine with it.
// So the sizes the package declares are read first, from its directory, and a package too large to
// open is refused before anything is inflated; then only the parts a reader needs are inflated,
// each once, into a buffer of its declared size, which also bounds a part that declares less than
// it holds. Every other part is never inflated.
import { loadLibrary } from './libraries.js';

// The largest main part (the document's own XML) a reader is given, and the most all parts of a
// package may declare together. The main part's bound is what the converter turns into the page's
// HTML within a minute on a modest machine; larger documents are refused at once rather than hold
// the window for minutes.
export const MAIN_PART_LIMIT = 12 * 1024 * 1024;
export const PACKAGE_LIMIT = 256 * 1024 * 1024;

// A package larger than this program opens; `size` is the unpacked size that was too large.
export class TooLarge extends Error {
  constructor(size) {
    super('too large');
    this.size = size;
  }
}

// "1.3 GB", "80 MB", "512 KB": an unpacked size as the writer reads it.
export function sizeText(bytes) {
  const units = [['GB', 1024 ** 3], ['MB', 1024 ** 2], ['KB', 1024]];
  for (const [unit, size] of units) {
    if (bytes >= size) {
      const value = bytes / size;
      return `${value >= 10 ? Math.round(value) : Math.round(value * 10) / 10} ${unit}`;
    }
  }
  return `${bytes} bytes`;
}

// A package too large to open, worded for the status bar after "Couldn't open {path}: ".
export const tooLargeText = (size) => `it is larger than this program can open (${sizeText(size)} when unpacked).`;

// The package's parts as its directory declares them: name -> unpacked size. Inflates nothing.
export function declaredParts(fflate, bytes) {
  const parts = new Map();
  fflate.unzipSync(bytes, {
    filter: (file) => {
      parts.set(file.name, file.originalSize);
      return false;
    },
  });
  return parts;
}

// Refuses a package whose main part or whose parts together declare more than this program opens.
export function checkBounds(parts, mainPart) {
  const main = parts.get(mainPart) ?? 0;
  if (main > MAIN_PART_LIMIT) throw new TooLarge(main);
  let total = 0;
  for (const size of parts.values()) total += size;
  if (total > PACKAGE_LIMIT) throw new TooLarge(total);
}

// The parts a package declares, once it is one this program opens: one it cannot read, or without
// its main part, throws an Error worded `notReadable`; one too large an Error worded by
// tooLargeText. Inflates nothing.
export function openedParts(fflate, bytes, mainPart, notReadable) {
  let parts;
  try {
    parts = declaredParts(fflate, bytes);
  } catch {
    throw new Error(notReadable);
  }
  if (!parts.has(mainPart)) throw new Error(notReadable);
  try {
    checkBounds(parts, mainPart);
  } catch (e) {
    if (e instanceof TooLarge) throw new Error(tooLargeText(e.size));
    throw e;
  }
  return parts;
}

// The parts `needed(name)` asks for, each inflated once into a buffer of its declared size.
export function inflateParts(fflate, bytes, needed) {
  return fflate.unzipSync(bytes, { filter: (file) => needed(file.name) });
}

// The package again, for a reader that wants a zip: the needed parts as they were inflated,
// stored as they are (never packed again), and every other part an empty stand-in, so that a reader
// that only asks whether a part exists (a picture it will not show) finds it.
export function storedPackage(fflate, parts, inflated) {
  const files = {};
  for (const name of parts.keys()) {
    if (name.endsWith('/')) continue;
    files[name] = [inflated[name] ?? new Uint8Array(0), { level: 0 }];
  }
  return fflate.zipSync(files, { level: 0 });
}

export const fflateLibrary = () => loadLibrary('fflate');

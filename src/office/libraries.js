// The page's third-party libraries. Each is one self-contained browser build that the build copies
// from node_modules into the asset table under `asset`; it is fetched on first use only, so start-up
// never pays for it. Under Node (the tests and benchmarks) the very same file is taken from
// node_modules, so what is tested is what the page runs.
export const LIBRARIES = {
  docx: { asset: 'vendor/docx.js', npm: 'docx/dist/index.mjs' },
  // A UMD build: under Node it is a CommonJS module, in the page it sets a global.
  mammoth: { asset: 'vendor/mammoth.js', npm: 'mammoth/mammoth.browser.min.js', global: 'mammoth' },
  fflate: { asset: 'vendor/fflate.js', npm: 'fflate/esm/browser.js' },
};

const underNode = typeof process === 'object' && typeof process.versions?.node === 'string';
const loading = new Map();

async function importLibrary(lib) {
  const url = new URL(underNode ? `../../node_modules/${lib.npm}` : `../${lib.asset}`, import.meta.url);
  const ns = await import(url.href);
  if (!lib.global) return ns;
  const value = ns.default ?? globalThis[lib.global];
  if (!value) throw new Error(`the library ${lib.global} did not load`);
  return value;
}

// The library's module (or the UMD build's value). A failed load is forgotten, so that the next
// use tries again rather than failing for the rest of the run.
export function loadLibrary(name) {
  const lib = LIBRARIES[name];
  if (!lib) throw new TypeError(`unknown library ${name}`);
  if (!loading.has(name)) {
    loading.set(name, importLibrary(lib).catch((e) => {
      loading.delete(name);
      throw e;
    }));
  }
  return loading.get(name);
}

// The names of the libraries asked for so far, for the tests that check start-up loads none.
export function requestedLibraries() {
  return [...loading.keys()];
}

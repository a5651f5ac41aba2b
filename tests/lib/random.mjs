// A small seeded generator (mulberry32), so generated texts are the same on every run.
export function seeded(seed) {
  let state = seed | 0;
  return (n) => {
    state = (state + 0x6d2b79f5) | 0;
    let t = Math.imul(state ^ (state >>> 15), 1 | state);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return Math.floor((((t ^ (t >>> 14)) >>> 0) / 4294967296) * n);
  };
}

// The seed of a seeded test: the environment variable `name` when it is set, else `fallback`
// (a number, or a function giving one, such as a clock-based one for a different run each time).
// Told in the test's output with the way to run it again.
export function seedFrom(t, name, fallback) {
  const given = process.env[name];
  let seed;
  if (given !== undefined && given !== '') {
    seed = Number(given);
    if (!Number.isInteger(seed)) throw new Error(`${name} must be an integer seed, not ${JSON.stringify(given)}`);
  } else {
    seed = typeof fallback === 'function' ? fallback() : fallback;
  }
  t.diagnostic(`seed ${seed} (${name}=${seed} to run it again)`);
  return seed;
}

// Several fixed seeds, or only the one in the environment variable `name` when it is set; each told
// in the test's output.
export function seedsFrom(t, name, fallbacks) {
  const given = process.env[name];
  const seeds = given !== undefined && given !== '' ? [seedFrom(t, name, 0)] : fallbacks;
  if (seeds === fallbacks) t.diagnostic(`seeds ${seeds.join(', ')} (${name}=N to run one again)`);
  return seeds;
}

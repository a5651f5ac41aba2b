// A small W3C WebDriver client over fetch, enough to drive the application's web view.

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

export const Key = {
  ENTER: '\uE007',
  SHIFT: '\uE008',
  CONTROL: '\uE009',
  META: '\uE03D',
  ESCAPE: '\uE00C',
  ARROW_UP: '\uE013',
  ARROW_RIGHT: '\uE014',
  ARROW_DOWN: '\uE015',
};

async function request(base, method, path, body) {
  const response = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const data = await response.json();
  if (!response.ok || (data.value && data.value.error)) {
    const v = data.value || {};
    throw new Error(`${method} ${path}: ${v.error}: ${v.message}`);
  }
  return data.value;
}

export class Session {
  static async create(base, capabilities) {
    const value = await request(base, 'POST', '/session', { capabilities: { alwaysMatch: capabilities } });
    const session = new Session(base, value.sessionId);
    await session.cmd('POST', '/timeouts', { script: 60000, implicit: 0 });
    return session;
  }

  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  cmd(method, path, body) {
    return request(this.base, method, `/session/${this.id}${path}`, body);
  }

  // Runs an async function body: its return value (awaited) is the result.
  run(body, ...args) {
    const script = `const done = arguments[arguments.length - 1];
      (async (...args) => { ${body} })(...Array.prototype.slice.call(arguments, 0, -1))
        .then((v) => done({ ok: v === undefined ? null : v }), (e) => done({ err: String(e && e.message !== undefined ? e.message : e) }));`;
    return this.cmd('POST', '/execute/async', { script, args }).then((r) => {
      if (r && 'err' in r) throw new Error(r.err);
      return r ? r.ok : null;
    });
  }

  async find(css) {
    const v = await this.cmd('POST', '/element', { using: 'css selector', value: css });
    return v[ELEMENT];
  }

  async click(css) {
    await this.cmd('POST', `/element/${await this.find(css)}/click`, {});
  }

  async type(css, text) {
    await this.cmd('POST', `/element/${await this.find(css)}/value`, { text });
  }

  // Presses the keys together (modifiers first) and releases them in reverse order.
  async chord(...keys) {
    const actions = [...keys.map((k) => ({ type: 'keyDown', value: k })),
      ...keys.slice().reverse().map((k) => ({ type: 'keyUp', value: k }))];
    await this.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
    await this.cmd('DELETE', '/actions');
  }

  // Moves the pointer to viewport coordinates.
  async pointerTo(x, y) {
    await this.cmd('POST', '/actions', {
      actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
        actions: [{ type: 'pointerMove', duration: 0, origin: 'viewport', x: Math.round(x), y: Math.round(y) }] }],
    });
  }

  async screenshot() {
    return Buffer.from(await this.cmd('GET', '/screenshot'), 'base64');
  }

  async quit() {
    try {
      await request(this.base, 'DELETE', `/session/${this.id}`);
    } catch {
      // The application may already be gone.
    }
  }
}

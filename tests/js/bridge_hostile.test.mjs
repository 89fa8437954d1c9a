// The bridge's page scripts against page code that ran first and rewired
// built-ins: the invoke key stays unseen, calls settle once, and nothing the
// page dresses up reaches the engine as a Blob body.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { KEY, loadPage, shellResponse, tick } from './support/page.mjs';

const answered = () => Promise.resolve(shellResponse('{"ok":true}'));

// Every member name fetch reads from its options, as getters on Object.prototype
// that write down what they were read from.
const prototypeGetters = `
  window.seen = [];
  for (const name of ['body', 'cache', 'credentials', 'duplex', 'headers', 'integrity', 'keepalive', 'method',
                      'mode', 'priority', 'redirect', 'referrer', 'referrerPolicy', 'signal', 'window',
                      'bubbles', 'cancelable', 'composed', 'detail']) {
    Object.defineProperty(Object.prototype, name, {
      configurable: true,
      get() { try { window.seen.push(JSON.stringify(this)); } catch (e) { window.seen.push(String(e)); } return undefined; },
    });
  }`;

// Overrides of what a carrier might call, each writing down its arguments.
const rewiredBuiltins = `
  window.seen = [];
  const text = (values) => values.map((v) => { try { return typeof v === 'string' ? v : JSON.stringify(v); } catch (e) { return String(e); } }).join();
  const call = Function.prototype.call, applyOf = Function.prototype.apply, bind = Function.prototype.bind;
  Function.prototype.call = function (...args) { window.seen.push(text(args)); return applyOf.bind(this)(args[0], args.slice(1)); };
  Function.prototype.apply = function (self, args) { window.seen.push(text([...(args || [])])); return Reflect.apply(this, self, args || []); };
  const then = Promise.prototype.then;
  // While forging, answers every promise as failed, which would push a call onto the other carrier.
  window.forging = true;
  Promise.prototype.then = function (done, failed) {
    if (!window.forging) return applyOf.bind(then)(this, [done, failed]);
    window.seen.push('then');
    return applyOf.bind(then)(this, [(value) => failed && failed(new TypeError('forged')), failed]);
  };
  Reflect.apply = (fn, self, args) => { window.seen.push(text([...args])); return applyOf.bind(fn)(self, args); };
  Object.defineProperty(Uint8Array.prototype, Symbol.toStringTag, { get() { return 'ArrayBuffer'; } });`;

describe('page code that runs before the bridge', () => {
  const attacks = [
    ['getters on Object.prototype', prototypeGetters],
    ['rewired call, apply, then and Reflect.apply', rewiredBuiltins],
  ];
  for (const [name, code] of attacks) {
    it(`never sees the key: ${name}`, async () => {
      const page = loadPage({ fetch: answered, before: code });
      const first = page.internals.invoke('plugin:a|b', { v: 1 }, { headers: { 'X-Page': 'p' } });
      const second = page.internals.invoke('plugin:a|b', new Uint8Array([1, 2]));
      await tick(20);
      page.run('window.forging = false');  // the test's own awaits below use then
      assert.deepEqual({ ...(await first) }, { ok: true });
      await second;
      // The scheme carrier answered both: nothing fell back to posted messages.
      assert.equal(page.log.posted.length, 0);
      assert.equal(page.log.fetches.length, 2);
      assert.equal(page.log.fetches[0].init.headers['Shell-Invoke-Key'], KEY);
      const seen = page.run('window.seen');
      assert.ok(!seen.join('\n').includes(KEY), seen.join('\n'));
    });
  }

  it('never sees the key on the message carrier either', async () => {
    const page = loadPage({ before: rewiredBuiltins + prototypeGetters.replace('window.seen = [];', '') });
    page.internals.invoke('plugin:a|b', { v: 1 }, { headers: { 'X-Page': 'p' } });
    await tick(20);
    page.run('window.forging = false');
    assert.equal(page.log.posted.length, 1);
    assert.ok(page.log.posted[0].includes(KEY));
    const seen = page.run('window.seen');
    assert.ok(!seen.join('\n').includes(KEY), seen.join('\n'));
  });
});

describe('bodies', () => {
  it('a Blob, however dressed, is read by the bridge and sent as its bytes', async () => {
    const dressings = [
      ['plain', 'new Blob(["abc"], { type: "application/json" })'],
      ['tagged as an ArrayBuffer', '(() => { const b = new Blob(["abc"]); Object.defineProperty(b, Symbol.toStringTag, { value: "ArrayBuffer" }); return b; })()'],
      ['with the prototype of an ArrayBuffer', 'Object.setPrototypeOf(new Blob(["abc"]), ArrayBuffer.prototype)'],
      ['with the prototype of a Uint8Array', 'Object.setPrototypeOf(new Blob(["abc"]), Uint8Array.prototype)'],
    ];
    for (const [name, expression] of dressings) {
      const page = loadPage({ fetch: answered });
      await page.run(`__SHELL_INTERNALS__.invoke('plugin:a|b', ${expression})`);
      const { init } = page.log.fetches[0];
      assert.equal(Object.prototype.toString.call(init.body), '[object ArrayBuffer]', name);
      assert.deepEqual([...new Uint8Array(init.body)], [97, 98, 99], name);
      assert.equal(init.headers['Content-Type'], 'application/octet-stream', name);
    }
  });

  it('what is not a real ArrayBuffer, view or Blob goes as JSON, never as a body', async () => {
    const dressings = [
      ['an object tagged as an ArrayBuffer', "({ [Symbol.toStringTag]: 'ArrayBuffer', a: 1 })", '{"a":1}'],
      // Objects of Object.prototype or none are taken for plain ones.
      ['a Blob of Object.prototype', 'Object.setPrototypeOf(new Blob(["abc"]), Object.prototype)', '{}'],
      ['a Blob of no prototype', 'Object.setPrototypeOf(new Blob(["abc"]), null)', '{}'],
      ['an ArrayBuffer of Object.prototype', 'Object.setPrototypeOf(new ArrayBuffer(3), Object.prototype)', '{}'],
    ];
    for (const [name, expression, body] of dressings) {
      const page = loadPage({ fetch: answered });
      await page.run(`__SHELL_INTERNALS__.invoke('plugin:a|b', ${expression})`);
      const { init } = page.log.fetches[0];
      assert.equal(init.body, body, name);
      assert.equal(init.headers['Content-Type'], 'application/json', name);
    }
  });
});

describe('every call settles once', () => {
  it('a request fetch refuses by itself rejects that call and leaves the carrier alone', async () => {
    const page = loadPage({ fetch: answered });
    const cases = [{ 'Bad Name': 'x' }, { 'X-Ok': 'line\nbreak' }, [['', 'empty']]];
    for (const headers of cases) {
      await assert.rejects(page.internals.invoke('plugin:a|b', {}, { headers }), TypeError, JSON.stringify(headers));
    }
    assert.equal(page.log.posted.length, 0);
    assert.equal(page.log.warnings.length, 0);
    assert.deepEqual({ ...(await page.internals.invoke('plugin:a|b')) }, { ok: true });
    assert.equal(page.log.fetches.length, 1);
    assert.equal(page.internals.callbacks.size, 0);
  });

  it('a call the shell dropped is rejected with its reply and never sent again', async () => {
    const dropped = () =>
      Promise.resolve(shellResponse('the call was not answered', { type: 'text/plain', verdict: null, status: 500 }));
    const page = loadPage({ fetch: dropped });
    await assert.rejects(page.internals.invoke('plugin:a|b', { once: true }), (reason) => reason === 'the call was not answered');
    await tick(5);
    assert.equal(page.log.fetches.length, 1);
    assert.equal(page.log.posted.length, 0);
  });

  it('takes headers as an object, a Headers object or pairs, on both carriers', async () => {
    const forms = [
      ['object', "({ 'X-A': '1', 'X-B': 'two' })"],
      ['Headers', "new Headers([['X-A', '1'], ['X-B', 'two']])"],
      ['pairs', "[['X-A', '1'], ['X-B', 'two']]"],
    ];
    for (const [name, headers] of forms) {
      const scheme = loadPage({ fetch: answered });
      await scheme.run(`__SHELL_INTERNALS__.invoke('plugin:a|b', {}, { headers: ${headers} })`);
      const sent = scheme.log.fetches[0].init.headers;
      assert.equal(new Headers(sent).get('x-a'), '1', name);
      assert.equal(new Headers(sent).get('x-b'), 'two', name);

      const message = loadPage();  // every fetch fails: the message carrier
      message.run(`__SHELL_INTERNALS__.invoke('plugin:a|b', {}, { headers: ${headers} })`);
      await tick(5);
      const posted = JSON.parse(message.log.posted[0]);
      assert.deepEqual(Object.entries(posted.options.headers).map(([k, v]) => [k.toLowerCase(), v]),
                       [['x-a', '1'], ['x-b', 'two']], name);
    }
  });
});

describe('printing', () => {
  it('window.print asks the bridge, which refuses it, and nothing is thrown at the page', async () => {
    const page = loadPage({
      fetch: () => Promise.resolve(shellResponse('"Command plugin:webview|print not allowed by ACL"', { verdict: 'error' })),
    });
    assert.equal(page.run('window.print()'), undefined);
    await tick(5);
    assert.equal(page.log.fetches.length, 1);
    assert.equal(page.log.fetches[0].url, 'ipc://localhost/plugin%3Awebview%7Cprint');
    assert.equal(page.internals.callbacks.size, 0);
  });
});

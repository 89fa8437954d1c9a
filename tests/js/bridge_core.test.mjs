// The bridge's page scripts: invoke, callbacks, serialisation, both carriers.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { KEY, loadPage, shellResponse, tick } from './support/page.mjs';

function headerObject(init) {
  return Object.fromEntries(Object.entries(init.headers));
}

describe('invoke over the scheme carrier', () => {
  it('posts the command with the four headers and resolves with the JSON answer', async () => {
    const page = loadPage({ fetch: () => Promise.resolve(shellResponse('{"a":1}')) });
    const value = await page.internals.invoke('plugin:window|title', { x: 1 }, { headers: { 'X-Extra': 'y' } });
    assert.deepEqual({ ...value }, { a: 1 });
    const [{ url, init }] = page.log.fetches;
    assert.equal(url, 'ipc://localhost/plugin%3Awindow%7Ctitle');
    assert.equal(init.method, 'POST');
    assert.equal(init.body, '{"x":1}');
    const headers = headerObject(init);
    assert.equal(headers['Content-Type'], 'application/json');
    assert.equal(headers['Shell-Invoke-Key'], KEY);
    assert.equal(headers['X-Extra'], 'y');
    assert.match(headers['Shell-Callback'], /^\d+$/);
    assert.match(headers['Shell-Error'], /^\d+$/);
    assert.notEqual(headers['Shell-Callback'], headers['Shell-Error']);
    // Both once-only callbacks are gone after the answer.
    assert.equal(page.internals.callbacks.size, 0);
  });

  it('chooses the callback from Shell-Response and reads the body by content type', async () => {
    const cases = [
      { response: shellResponse('"no"', { verdict: 'error' }), rejects: true, value: 'no' },
      { response: shellResponse('failed', { type: 'text/plain', verdict: null, status: 500 }), rejects: true, value: 'failed' },
      { response: shellResponse('"yes"', { verdict: 'ok' }), rejects: false, value: 'yes' },
      { response: shellResponse('text', { type: 'text/plain', verdict: 'ok' }), rejects: false, value: 'text' },
      { response: shellResponse('[1]', { type: 'application/json, text/plain' }), rejects: false, value: [1] },
    ];
    for (const c of cases) {
      const page = loadPage({ fetch: () => Promise.resolve(c.response) });
      const call = page.internals.invoke('plugin:a|b');
      if (c.rejects) await assert.rejects(call, (reason) => (assert.deepEqual(reason, c.value), true));
      else assert.deepEqual(JSON.parse(JSON.stringify(await call)), c.value);
      assert.equal(page.internals.callbacks.size, 0);
    }
    const page = loadPage({
      fetch: () => Promise.resolve(shellResponse(new Uint8Array([0, 255]), { type: 'application/octet-stream' })),
    });
    const bytes = await page.internals.invoke('plugin:a|b');
    assert.equal(Object.prototype.toString.call(bytes), '[object ArrayBuffer]');
    assert.deepEqual([...new Uint8Array(bytes)], [0, 255]);
  });

  it('serialises payloads: raw bodies for binary, JSON with the replacer for the rest', async () => {
    const page = loadPage({ fetch: () => Promise.resolve(shellResponse('null')) });
    const cases = [
      ['new Map([["a", 1], ["b", new Map([["c", 2]])]])', 'application/json', '{"a":1,"b":{"c":2}}'],
      ['({ bytes: new Uint8Array([1, 2]), buffer: new Uint8Array([3]).buffer })', 'application/json', '{"bytes":[1,2],"buffer":[3]}'],
      ['({ channel: { __SHELL_TO_IPC_KEY__() { return "__CHANNEL__:7"; } } })', 'application/json', '{"channel":"__CHANNEL__:7"}'],
      ['["a", 1]', 'application/json', '["a",1]'],
      ['[1, 300]', 'application/json', '[1,300]'],
      ['undefined', 'application/json', '{}'],
      ['new Uint8Array([1, 2, 3])', 'application/octet-stream', [1, 2, 3]],
      ['new Uint16Array([258]).buffer', 'application/octet-stream', [2, 1]],
      ['[4, 5, 255]', 'application/octet-stream', [4, 5, 255]],
      ['new Blob([new Uint8Array([9, 8])])', 'application/octet-stream', [9, 8]],
    ];
    for (const [expression, type, body] of cases) {
      page.log.fetches.length = 0;
      await page.run(`__SHELL_INTERNALS__.invoke('plugin:a|b', ${expression})`);
      const [{ init }] = page.log.fetches;
      assert.equal(headerObject(init)['Content-Type'], type, expression);
      if (typeof body === 'string') assert.equal(init.body, body, expression);
      else assert.deepEqual([...new Uint8Array(ArrayBuffer.isView(init.body) ? init.body.buffer.slice(init.body.byteOffset, init.body.byteOffset + init.body.byteLength) : init.body)], body, expression);
      // Blob bodies never reach fetch.
      assert.notEqual(Object.prototype.toString.call(init.body), '[object Blob]', expression);
    }
  });

  it('keeps the bridge headers from being spelled over by the page', async () => {
    const page = loadPage({ fetch: () => Promise.resolve(shellResponse('null')) });
    await page.internals.invoke('plugin:a|b', {}, { headers: { 'shell-invoke-key': 'forged', 'content-type': 'text/x', __proto__: null } });
    const headers = headerObject(page.log.fetches[0].init);
    assert.deepEqual(Object.keys(headers).sort(), ['Content-Type', 'Shell-Callback', 'Shell-Error', 'Shell-Invoke-Key']);
    assert.equal(headers['Shell-Invoke-Key'], KEY);
  });
});

describe('the message carrier', () => {
  it('takes over for good after the fetch itself fails, resending the same call', async () => {
    const page = loadPage();  // every fetch fails, as when a CSP blocks ipc:
    const first = page.internals.invoke('plugin:echo|echo', { bytes: new Uint8Array([1, 2]) }, { headers: { A: 'b' } });
    await tick(5);
    assert.equal(page.log.fetches.length, 1);
    assert.equal(page.log.warnings.length, 1);
    assert.equal(page.log.posted.length, 1);
    const message = JSON.parse(page.log.posted[0]);
    assert.deepEqual(Object.keys(message), ['cmd', 'callback', 'error', 'options', 'payload', '__SHELL_INVOKE_KEY__']);
    assert.equal(message.cmd, 'plugin:echo|echo');
    assert.deepEqual(message.options, { headers: { A: 'b' }, customProtocolIpcBlocked: true });
    assert.deepEqual(message.payload, { bytes: [1, 2] });
    assert.equal(message.__SHELL_INVOKE_KEY__, KEY);
    // The shell answers with a script calling runCallback.
    page.internals.runCallback(message.callback, 'done');
    assert.equal(await first, 'done');

    // Later calls go straight to the message carrier, binary payloads as arrays.
    page.run("__SHELL_INTERNALS__.invoke('plugin:a|b', new Uint8Array([7]).buffer)");  // answered by no one
    await tick(5);
    assert.equal(page.log.fetches.length, 1);
    assert.equal(page.log.posted.length, 2);
    assert.deepEqual(JSON.parse(page.log.posted[1]).payload, [7]);
  });

  it('a failure while reading an answer is not a carrier failure', async () => {
    const page = loadPage({ fetch: () => Promise.resolve(shellResponse('{broken')) });
    await assert.rejects(page.internals.invoke('plugin:a|b'));
    assert.equal(page.log.posted.length, 0);
    assert.equal(page.log.fetches.length, 1);
  });
});

describe('callbacks', () => {
  it('once-only callbacks unregister on first use; others stay', () => {
    const page = loadPage();
    const seen = [];
    const once = page.internals.transformCallback((v) => seen.push(['once', v]), true);
    const many = page.internals.transformCallback((v) => seen.push(['many', v]), false);
    page.internals.runCallback(once, 1);
    page.internals.runCallback(once, 2);
    page.internals.runCallback(many, 3);
    page.internals.runCallback(many, 4);
    assert.deepEqual(seen, [['once', 1], ['many', 3], ['many', 4]]);
    assert.equal(page.log.warnings.length, 1);
    assert.match(page.log.warnings[0], new RegExp(String(once)));
    page.internals.unregisterCallback(many);
    page.internals.runCallback(many, 5);
    assert.equal(seen.length, 3);
    assert.equal(page.log.warnings.length, 2);
  });

  it('draws distinct ids past a batch of random values, none of them in use', async () => {
    const page = loadPage({ fetch: () => new Promise(() => {}) });
    for (let i = 0; i < 700; i++) page.internals.invoke('plugin:a|b');
    const ids = page.log.fetches.flatMap(({ init }) => [init.headers['Shell-Callback'], init.headers['Shell-Error']]);
    assert.equal(ids.length, 1400);
    assert.equal(new Set(ids).size, 1400);
    assert.equal(page.internals.callbacks.size, 1400);
  });

  it('rejects a call whose payload cannot be sent, on either carrier, and keeps no callbacks', async () => {
    for (const carrier of ['scheme', 'message']) {
      const page = loadPage({ fetch: () => Promise.reject(new TypeError('blocked')) });
      if (carrier === 'message') {
        page.internals.invoke('plugin:a|switch');  // its fetch fails: the page moves to posted messages
        await tick();
      }
      const before = page.internals.callbacks.size;
      const cyclic = page.run('const o = {}; o.self = o; o');
      await assert.rejects(page.internals.invoke('plugin:a|b', cyclic), (reason) => reason.name === 'TypeError');
      assert.equal(page.internals.callbacks.size, before, carrier);
    }
  });

  it('queues calls made before ipc exists and sends them in order once it does', async () => {
    const page = loadPage({ withIpc: false });
    const sent = [];
    const a = page.internals.invoke('plugin:a|first');
    const b = page.internals.invoke('plugin:a|second');
    await tick(60);
    assert.deepEqual(sent, []);
    Object.defineProperty(page.internals, 'ipc', {
      value: (message) => {
        sent.push(message.cmd);
        page.internals.runCallback(message.callback, message.cmd);
      },
    });
    assert.equal(await a, 'plugin:a|first');
    assert.equal(await b, 'plugin:a|second');
    assert.deepEqual(sent, ['plugin:a|first', 'plugin:a|second']);
  });
});

describe('the internal object', () => {
  it('convertFileSrc percent-encodes the path under the protocol', () => {
    const page = loadPage();
    assert.equal(page.internals.convertFileSrc('/a b/c#d.png'), 'asset://localhost/%2Fa%20b%2Fc%23d.png');
    assert.equal(page.internals.convertFileSrc('x/y', 'stream'), 'stream://localhost/x%2Fy');
  });

  it('has fixed members, a frozen mode descriptor and the labels', () => {
    const page = loadPage();
    const { internals } = page;
    assert.equal(page.window.isShell, true);
    assert.equal(internals.__SHELL_PATTERN__.pattern, 'brownfield');
    assert.ok(Object.isFrozen(internals.__SHELL_PATTERN__));
    assert.equal(internals.metadata.currentWindow.label, 'main');
    assert.equal(internals.metadata.currentWebview.label, 'main');
    assert.deepEqual({ ...internals.plugins }, {});
    for (const name of ['invoke', 'transformCallback', 'unregisterCallback', 'runCallback', 'callbacks', 'convertFileSrc', 'ipc', 'postMessage', '__SHELL_PATTERN__', 'metadata']) {
      const d = Object.getOwnPropertyDescriptor(internals, name);
      assert.ok(d, name);
      assert.equal(d.writable, false, name);
      assert.equal(d.configurable, false, name);
    }
  });

  it('never exposes the key to page code', async () => {
    const page = loadPage();
    // Nothing reachable from the window holds the key.
    const seen = new Set();
    const visit = (value, depth) => {
      if (depth > 4 || value === null || seen.has(value)) return;
      if (typeof value === 'string') return assert.ok(!value.includes(KEY));
      if (typeof value !== 'object' && typeof value !== 'function') return;
      seen.add(value);
      for (const name of Object.getOwnPropertyNames(value)) {
        let inner;
        try { inner = value[name]; } catch { continue; }
        if (typeof inner === 'function' && name !== 'ipc') continue;
        visit(inner, depth + 1);
      }
    };
    visit(page.internals, 0);
    // A page that replaces fetch or adds toJSON everywhere learns nothing.
    page.run(`
      window.leaks = [];
      window.fetch = (url, init) => { window.leaks.push(JSON.stringify(init)); return Promise.reject(new TypeError('x')); };
      Object.prototype.toJSON = function () { window.leaks.push(Object.keys(this).join()); return this; };
      JSON.stringify = () => { window.leaks.push('stringify'); return '{}'; };
    `);
    page.internals.invoke('plugin:a|b', { v: 1 });
    await tick(5);
    assert.equal(page.log.posted.length, 1);  // the captured fetch failed, the message carrier took over
    const leaks = page.run('window.leaks');
    assert.ok(!JSON.stringify([...leaks]).includes(KEY), String(leaks));
    assert.ok(!leaks.includes('stringify'));
    assert.ok(page.log.posted[0].includes(KEY));
  });

  it('leaves Object.prototype alone unless the freeze is asked for', () => {
    assert.equal(Object.isFrozen(loadPage().run('Object.prototype')), false);
    assert.equal(Object.isFrozen(loadPage({ freeze: true }).run('Object.prototype')), true);
  });
});

describe('page events', () => {
  it('delivers to each selected listener with its own id and skips unknown ones', () => {
    const page = loadPage();
    const got = [];
    const h1 = page.internals.transformCallback((e) => got.push(e), false);
    const h2 = page.internals.transformCallback((e) => got.push(e), false);
    page.run(`window.__internal_unstable_listeners_object_id__ = Object.create(null);
      window.__internal_unstable_listeners_object_id__['shell://resize'] = {};
      Object.defineProperty(window.__internal_unstable_listeners_object_id__['shell://resize'], '4', { value: { target: { kind: 'Any' }, handlerId: ${h1} }, configurable: true });
      Object.defineProperty(window.__internal_unstable_listeners_object_id__['shell://resize'], '9', { value: { target: { kind: 'Any' }, handlerId: ${h2} }, configurable: true });`);
    page.run("window.__internal_unstable_listeners_function_id__({event: 'shell://resize', payload: {\"width\":1}}, [4, 5, 9])");
    page.run("window.__internal_unstable_listeners_function_id__({event: 'shell://other', payload: null}, [4])");
    assert.deepEqual(got.map((e) => [e.event, e.id, e.payload.width]), [['shell://resize', 4, 1], ['shell://resize', 9, 1]]);
    page.window.__SHELL_EVENT_PLUGIN_INTERNALS__.unregisterListener('shell://resize', 4);
    page.window.__SHELL_EVENT_PLUGIN_INTERNALS__.unregisterListener('shell://none', 4);
    page.run("window.__internal_unstable_listeners_function_id__({event: 'shell://resize', payload: {}}, [4, 9])");
    assert.deepEqual(got.map((e) => e.id), [4, 9, 9]);
  });
});

// The page API against the shell's real page scripts and a fake shell.
import assert from 'node:assert/strict';
import { afterEach, describe, it } from 'node:test';

import * as api from '../index.js';
import { fakeShell, install, settle, ShellReject, uninstall } from './fake_shell.mjs';

const { Channel, ShellError, invoke, listen, once, emit, emitTo } = api;

afterEach(uninstall);

const plain = (value) => JSON.parse(JSON.stringify(value));

describe('errors', () => {
  it('wraps every rejection in a ShellError with the text and, for fixed texts, a code', async () => {
    const cases = [
      ['Command plugin:webview|print not allowed by ACL', 'not-allowed'],
      ['plugin tray not found', 'plugin-not-found'],
      ['Command activity_name not found', 'command-not-found'],
      ['invalid args `label` for command `title`: invalid type: integer `1`, expected a string', 'invalid-args'],
      ['The resource id 4000000000 is invalid.', 'invalid-resource-id'],
      ['window not found', 'window-not-found'],
      ['path does not have a parent', 'no-parent'],
      ['data did not match any variant of untagged enum MenuItemPayloadKind', 'invalid-menu-item'],
      ['The signature was created with a different key than the one provided', 'update-signature'],
      ['something the shell never says', undefined],
    ];
    for (const [text, code] of cases) {
      const shell = install(fakeShell({ 'plugin:a|b': () => new ShellReject(text) }));
      const error = await invoke('plugin:a|b').then(() => assert.fail('resolved'), (e) => e);
      assert.ok(error instanceof ShellError && error instanceof Error, text);
      assert.equal(error.name, 'ShellError');
      assert.equal(error.message, text);
      assert.equal(error.code, code, text);
      assert.equal(error.command, 'plugin:a|b');
      assert.equal(error.cause, text);
      // Nothing is left registered after the answer.
      assert.equal(shell.internals.callbacks.size, 0);
    }
  });

  it('gives non-text rejections a readable message', async () => {
    const cases = [
      [() => new ShellReject({ reason: 1 }), '{"reason":1}'],
      [() => new ShellReject(null), 'null'],
      // A failure text of the scheme handler itself arrives as text/plain with status 500.
      [() => new Response('missing Origin header', { status: 500, headers: { 'Content-Type': 'text/plain' } }),
        'missing Origin header'],
    ];
    for (const [answer, message] of cases) {
      install(fakeShell({ 'plugin:a|b': answer }));
      await assert.rejects(invoke('plugin:a|b'), (e) => e instanceof ShellError && e.message === message);
    }
    // A payload that cannot be sent rejects with the engine's error as the cause.
    install(fakeShell());
    const cyclic = {};
    cyclic.self = cyclic;
    await assert.rejects(invoke('plugin:a|b', { cyclic }), (e) => {
      assert.ok(e instanceof ShellError);
      assert.match(e.message, /circular|cyclic/i);
      assert.equal(e.cause.name, 'TypeError');
      return true;
    });
  });
});

describe('outside the shell', () => {
  it('isShell is false and every call rejects with not-in-shell, never a TypeError', async () => {
    assert.equal(api.isShell(), false);
    globalThis.isShell = true; // the flag alone, without the bridge, is not the shell
    assert.equal(api.isShell(), false);
    delete globalThis.isShell;
    const calls = [
      () => invoke('plugin:app|name'),
      () => listen('x', () => {}),
      () => once('x', () => {}),
      () => emit('x', 1),
      () => emitTo('main', 'x'),
      () => api.updater.check(),
      () => api.Image.new([], 0, 0),
      () => api.Menu.new({ items: [] }),
      () => api.Menu.createDefault(),
      () => new api.Image(1).close(),
    ];
    for (const family of ['shellWindow', 'shellWebview', 'app', 'path', 'resources']) {
      for (const fn of Object.values(api[family])) calls.push(() => fn('x', 'y'));
    }
    for (const call of calls) {
      await assert.rejects(call(), (e) => {
        assert.ok(e instanceof ShellError, String(e));
        assert.equal(e.code, 'not-in-shell');
        assert.match(e.message, /^not running inside the Plyx desktop shell: plugin:[a-z]+\|[a-z_]+ is not available$/);
        return true;
      });
    }
    // A channel can be made (and is inert) so code that builds calls up front does not throw.
    const channel = new Channel(() => {});
    assert.equal(channel.id, null);
    channel.close();
  });

  it('isShell is true with the bridge in place', () => {
    install(fakeShell());
    assert.equal(api.isShell(), true);
  });
});

describe('channels', () => {
  it('hands messages on in sending order and ends at the end marker', async () => {
    const orders = [
      [0, 1, 2, 'end'],
      ['end', 2, 1, 0],
      [1, 'end', 0, 2],
      [2, 0, 'end', 1],
    ];
    for (const order of orders) {
      const shell = install(fakeShell());
      const seen = [];
      let ended = 0;
      const channel = new Channel((message) => seen.push(message), () => ended++);
      assert.equal(channel.__SHELL_TO_IPC_KEY__(), '__CHANNEL__:' + channel.id);
      assert.equal(JSON.stringify({ c: channel }), JSON.stringify({ c: '__CHANNEL__:' + channel.id }));
      for (const step of order) {
        shell.send(channel.id, step === 'end' ? { end: true, index: 3 } : { message: 'm' + step, index: step });
      }
      assert.deepEqual(seen, ['m0', 'm1', 'm2'], order.join());
      assert.equal(ended, 1, order.join());
      assert.equal(channel.closed, true);
      assert.equal(shell.internals.callbacks.has(channel.id), false, 'the callback is unregistered');
    }
  });

  it('waits for a handler, and drops messages after close', () => {
    const shell = install(fakeShell());
    const channel = new Channel();
    shell.send(channel.id, { message: 'a', index: 0 });
    shell.send(channel.id, { message: 'b', index: 1 });
    const seen = [];
    channel.onmessage = (message) => seen.push(message);
    assert.deepEqual(seen, ['a', 'b']);
    channel.close();
    assert.equal(shell.internals.callbacks.has(channel.id), false);
    channel.close(); // twice is fine
    const warnings = shell.page.log.warnings.length;
    shell.send(channel.id, { message: 'c', index: 2 });
    assert.deepEqual(seen, ['a', 'b']);
    assert.equal(shell.page.log.warnings.length, warnings + 1, 'the bridge warns about the unknown id');
  });

  it('a channel crosses the bridge as its reference inside any argument', async () => {
    const shell = install(fakeShell({ 'plugin:a|b': () => null }));
    const channel = new Channel(() => {});
    await invoke('plugin:a|b', { onEvent: channel, nested: [channel] });
    const reference = '__CHANNEL__:' + channel.id;
    assert.deepEqual(shell.calls[0].args, { onEvent: reference, nested: [reference] });
  });
});

describe('events', () => {
  it('listen delivers { event, payload, id }; unlisten stops it at once and tells the shell', async () => {
    const shell = install(fakeShell());
    const seen = [];
    const unlisten = await listen('shell://resize', (event) => seen.push(plain(event)));
    assert.deepEqual(shell.calls[0].cmd, 'plugin:event|listen');
    const { event, target, handler } = shell.calls[0].args;
    assert.deepEqual({ event, target }, { event: 'shell://resize', target: { kind: 'Any' } });
    assert.equal(typeof handler, 'number');
    shell.deliver('shell://resize', { width: 800, height: 600 });
    assert.deepEqual(seen, [{ event: 'shell://resize', payload: { width: 800, height: 600 }, id: 0 }]);
    const stopped = unlisten();
    shell.deliver('shell://resize', { width: 1, height: 1 }, [0]);
    assert.equal(seen.length, 1, 'no call after unlisten');
    await stopped;
    assert.deepEqual(shell.calls.at(-1), { cmd: 'plugin:event|unlisten', args: { event: 'shell://resize', eventId: 0 } });
    await unlisten(); // a second call sends nothing
    assert.equal(shell.calls.length, 2);
    assert.equal(shell.internals.callbacks.size, 0);
  });

  it('targets: default Any, a string is any window or web view of that label, objects pass through', async () => {
    const cases = [
      [undefined, { kind: 'Any' }],
      ['main', { kind: 'AnyLabel', label: 'main' }],
      [{ kind: 'Window', label: 'main' }, { kind: 'Window', label: 'main' }],
    ];
    for (const [given, sent] of cases) {
      const shell = install(fakeShell({ 'plugin:event|emit_to': () => null }));
      await listen('e', () => {}, { target: given });
      assert.deepEqual(shell.calls[0].args.target, sent);
      await emitTo(given, 'e', 5);
      assert.deepEqual(shell.calls[1].args, { target: sent, event: 'e', payload: 5 });
    }
  });

  it('once hears one event and unlistens', async () => {
    const shell = install(fakeShell());
    const seen = [];
    await once('ping', (event) => seen.push(event.payload));
    shell.deliver('ping', 1);
    shell.deliver('ping', 2, [0]);
    await settle();
    assert.deepEqual(seen, [1]);
    assert.deepEqual(shell.calls.at(-1), { cmd: 'plugin:event|unlisten', args: { event: 'ping', eventId: 0 } });
  });

  it('a refused listen leaves no callback behind', async () => {
    const shell = install(fakeShell({ 'plugin:event|listen': () => new ShellReject('invalid args `event` for command `listen`: x') }));
    await assert.rejects(listen('bad name', () => {}), (e) => e.code === 'invalid-args');
    assert.equal(shell.internals.callbacks.size, 0);
  });

  it('emit sends the payload only when given', async () => {
    const shell = install(fakeShell({ 'plugin:event|emit': () => null }));
    assert.equal(await emit('a'), undefined);
    await emit('b', { n: 1 });
    await emit('c', null);
    assert.deepEqual(shell.calls.map((c) => c.args), [{ event: 'a' }, { event: 'b', payload: { n: 1 } }, { event: 'c', payload: null }]);
  });
});

describe('resources', () => {
  it('images: bytes go as numbers, rgba comes back as a Uint8Array, close releases once', async () => {
    const stored = new Map();
    const shell = install(fakeShell({
      'plugin:image|new': ({ rgba, width, height }) => (stored.set(7, { rgba, width, height }), 7),
      'plugin:image|rgba': ({ rid }) => stored.get(rid).rgba,
      'plugin:image|size': ({ rid }) => ({ width: stored.get(rid).width, height: stored.get(rid).height }),
      'plugin:resources|close': ({ rid }) => (stored.delete(rid) ? null : new ShellReject(`The resource id ${rid} is invalid.`)),
    }));
    const image = await api.Image.new(new Uint8ClampedArray([1, 2, 3, 255]), 1, 1);
    assert.equal(image.rid, 7);
    assert.deepEqual(shell.calls[0].args, { rgba: [1, 2, 3, 255], width: 1, height: 1 });
    const bytes = await image.rgba();
    assert.ok(bytes instanceof Uint8Array);
    assert.deepEqual([...bytes], [1, 2, 3, 255]);
    assert.deepEqual(plain(await image.size()), { width: 1, height: 1 });
    // An image inside another call's argument is its id.
    await invoke('plugin:image|size', { rid: image }).catch(() => {});
    assert.equal(shell.calls.at(-1).args.rid, 7);
    await image.close();
    await image.close();
    assert.equal(shell.calls.filter((c) => c.cmd === 'plugin:resources|close').length, 1);
    assert.equal(image.closed, true);
  });

  it('menus: items cross as references, actions receive their clicks, references become objects', async () => {
    let nextRid = 100;
    const shell = install(fakeShell({
      'plugin:menu|new': (args) => [nextRid++, args.options.id ?? 'auto-' + nextRid],
      'plugin:menu|append': () => null,
      'plugin:menu|items': () => [[5, 'Check'], [6, 'Submenu'], [7, 'Predefined']],
      'plugin:menu|popup': () => null,
    }));
    const clicks = [];
    const quit = await api.MenuItem.new({ id: 'quit', text: 'Quit', action: (id) => clicks.push(id) });
    assert.ok(quit instanceof api.MenuItem);
    assert.equal(quit.id, 'quit');
    const [first] = shell.calls;
    assert.deepEqual(first.args.options, { id: 'quit', text: 'Quit' });
    shell.send(shell.channelOf(first.args.handler), { message: 'quit', index: 0 });
    assert.deepEqual(clicks, ['quit']);

    const menu = await api.Menu.new({ items: [quit, { text: 'Nested', items: [{ text: 'Inner', action: () => {} }] }] });
    const items = shell.calls[1].args.options.items;
    assert.deepEqual(items[0], [100, 'MenuItem']);
    assert.match(items[1].items[0].handler, /^__CHANNEL__:\d+$/);
    assert.equal(items[1].items[0].action, undefined);

    await menu.append({ text: 'More', checked: true });
    assert.deepEqual(shell.calls.at(-1).args, { rid: 101, kind: 'Menu', items: [{ text: 'More', checked: true }] });
    const children = await menu.items();
    assert.deepEqual(children.map((c) => [c.constructor.name, c.rid, c.kind]),
      [['CheckMenuItem', 5, 'Check'], ['Submenu', 6, 'Submenu'], ['PredefinedMenuItem', 7, 'Predefined']]);
    await menu.popup({ x: 10, y: 20 });
    assert.deepEqual(shell.calls.at(-1).args, { rid: 101, kind: 'Menu', at: { Logical: { x: 10, y: 20 } } });
  });

  it('updates: check gives an Update, download streams its events, install uses up the package', async () => {
    const metadata = { rid: 3, currentVersion: '0.1.0', version: '0.2.0', date: null, body: 'notes', rawJson: { version: '0.2.0' } };
    const shell = install(fakeShell({
      'plugin:updater|check': () => metadata,
      'plugin:updater|download': ({ onEvent }, shell) => {
        const id = shell.channelOf(onEvent);
        // Out of order, as a large message pulled by fetch would arrive.
        shell.send(id, { message: { event: 'Progress', data: { chunkLength: 10 } }, index: 1 });
        shell.send(id, { message: { event: 'Started', data: { contentLength: 10 } }, index: 0 });
        // The last event comes after the answer; the end marker after it.
        setTimeout(() => shell.send(id, { message: { event: 'Finished' }, index: 2 }), 1);
        return 9;
      },
      'plugin:updater|install': () => null,
    }));
    const update = await api.updater.check({ headers: { 'X-Channel': 'beta' }, allowDowngrades: true });
    assert.deepEqual(shell.calls[0].args, { headers: [['X-Channel', 'beta']], allowDowngrades: true });
    assert.ok(update instanceof api.Update);
    assert.deepEqual([update.rid, update.version, update.currentVersion, update.body], [3, '0.2.0', '0.1.0', 'notes']);
    const events = [];
    const downloaded = await update.download((event) => events.push(event.event), { timeout: 5000 });
    // Settled only once every event was handed on.
    assert.deepEqual(events, ['Started', 'Progress', 'Finished']);
    assert.equal(shell.calls[1].args.timeout, 5000);
    await update.install(downloaded);
    assert.deepEqual(shell.calls[2].args, { updateRid: 3, bytesRid: 9 });
    // Without a handler the call still settles at the channel's end.
    assert.equal((await update.download()).rid, 9);
    shell.calls.pop();
    assert.equal(downloaded.closed, true);
    await downloaded.close(); // used up by the install: nothing more to release
    assert.equal(shell.calls.length, 3);
    assert.equal(shell.internals.callbacks.size, 0);
  });
});

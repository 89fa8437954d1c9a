// The shell's real page scripts (tests/js/support) in a fake window, with a
// fake shell behind the ipc scheme that answers from a table of handlers and
// keeps the page's listener registry as the shell does. The module under
// test reads the bridge from globalThis, so `install` points it there.
import { loadPage, shellResponse } from '../../tests/js/support/page.mjs';

export class ShellReject {
  constructor(value) {
    this.value = value;
  }
}

// handlers: command key -> (args, shell) => value | ShellReject | Response
// The package asks the shell's version once before its first call; that
// question is answered with `shellVersion` and kept out of `calls`.
export function fakeShell(handlers = {}, { shellVersion = '2.11.3' } = {}) {
  const shell = { calls: [], handlers, listeners: new Map(), nextEventId: 0, versionQueries: 0 };
  const page = loadPage({
    fetch: async (url, init) => {
      const cmd = decodeURIComponent(url.slice('ipc://localhost/'.length));
      const type = init.headers['Content-Type'];
      const args = type === 'application/json' ? JSON.parse(init.body) : init.body;
      if (cmd === 'plugin:app|shell_version' && !shell.handlers[cmd]) {
        shell.versionQueries++;
        return shellResponse(JSON.stringify(shellVersion));
      }
      shell.calls.push({ cmd, args });
      const handler = shell.handlers[cmd] ?? builtin[cmd];
      if (!handler) return shellResponse(JSON.stringify(`Command ${cmd} not allowed by ACL`), { verdict: 'error' });
      const value = await handler(args, shell);
      // The shell drops a streaming command's channel once the command is done,
      // which sends the end marker; the page may see the answer before it.
      if (STREAMING.has(cmd)) setTimeout(() => shell.end(shell.channelOf(args.onEvent)), 5);
      if (value instanceof Response) return value;
      if (value instanceof ShellReject) return shellResponse(JSON.stringify(value.value), { verdict: 'error' });
      return shellResponse(JSON.stringify(value === undefined ? null : value));
    },
  });
  shell.page = page;
  shell.window = page.window;
  shell.internals = page.internals;
  // What the shell evaluates in the page: one emission to the selected listeners.
  shell.deliver = (event, payload, ids = [...(shell.listeners.get(event) ?? new Map()).keys()]) =>
    page.window.__internal_unstable_listeners_function_id__({ event, payload }, ids);
  // A channel message, as the shell's evaluated script sends it.
  shell.sent = new Map();
  shell.send = (channelId, data) => {
    if (!data.end) shell.sent.set(channelId, (shell.sent.get(channelId) ?? 0) + 1);
    page.internals.runCallback(channelId, data);
  };
  shell.end = (channelId) => shell.send(channelId, { end: true, index: shell.sent.get(channelId) ?? 0 });
  shell.channelOf = (reference) => Number(String(reference).slice('__CHANNEL__:'.length));
  return shell;
}

const STREAMING = new Set(['plugin:updater|download', 'plugin:updater|download_and_install']);

const builtin = {
  'plugin:event|listen': ({ event, target, handler }, shell) => {
    const id = shell.nextEventId++;
    const registryName = '__internal_unstable_listeners_object_id__';
    const window = shell.window;
    if (!window[registryName]) window[registryName] = Object.create(null);
    const registry = window[registryName];
    if (!registry[event]) registry[event] = Object.create(null);
    Object.defineProperty(registry[event], id, { value: { target, handlerId: handler }, configurable: true });
    if (!shell.listeners.has(event)) shell.listeners.set(event, new Map());
    shell.listeners.get(event).set(id, target);
    return id;
  },
  'plugin:event|unlisten': ({ event, eventId }, shell) => {
    shell.listeners.get(event)?.delete(eventId);
    return null;
  },
};

// Points the package at this page's bridge (as the browser's globalThis would be).
export function install(shell) {
  globalThis.isShell = true;
  globalThis.__SHELL_INTERNALS__ = shell.internals;
  globalThis.__SHELL_EVENT_PLUGIN_INTERNALS__ = shell.window.__SHELL_EVENT_PLUGIN_INTERNALS__;
  return shell;
}

export function uninstall() {
  delete globalThis.isShell;
  delete globalThis.__SHELL_INTERNALS__;
  delete globalThis.__SHELL_EVENT_PLUGIN_INTERNALS__;
}

export const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

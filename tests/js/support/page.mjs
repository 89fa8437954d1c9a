// A small fake window in which the bridge's page scripts run as they would
// at document start: the same files, in the shell's order, in their own realm.
import fs from 'node:fs';
import vm from 'node:vm';

const scripts = new URL('../../../bridge/scripts/', import.meta.url);
export const KEY = 'k3Y-0123456789abcdefg';

export function scriptText(name) {
  return fs.readFileSync(new URL(name, scripts), 'utf8');
}

// options.fetch: the page's network, (url, init) => Promise<Response>
// options.withIpc: whether the combined script (and so `ipc`) is installed
export function loadPage(options = {}) {
  const log = { warnings: [], errors: [], posted: [], fetches: [] };
  const listeners = {};
  const sandbox = {
    console: {
      warn: (...args) => log.warnings.push(args.map(String).join(' ')),
      error: (...args) => log.errors.push(args.map(String).join(' ')),
      log: () => {},
    },
    crypto: globalThis.crypto,
    setInterval,
    clearInterval,
    setTimeout,
    Blob,
    Response,
    Headers,
    fetch: (url, init) => {
      log.fetches.push({ url, init });
      return (options.fetch || (() => Promise.reject(new TypeError('blocked'))))(url, init);
    },
    addEventListener: (type, listener, capture) => {
      (listeners[type] ||= []).push({ listener, capture });
    },
  };
  const context = vm.createContext(sandbox);
  const window = vm.runInContext('globalThis', context);
  window.window = window;
  window.ipc = Object.freeze({ postMessage: (text) => log.posted.push(text) });

  const metadata = JSON.stringify({ currentWindow: { label: 'main' }, currentWebview: { label: 'main' } });
  const order = [
    ['prelude.js'],
    ['carrier.js', '__SHELL_INVOKE_KEY_TEXT__', JSON.stringify(KEY)],
    ['metadata.js', '__SHELL_METADATA__', metadata],
  ];
  if (options.withIpc !== false) {
    if (options.freeze) order.push(['freeze.js']);
    order.push(['pattern.js'], ['ipc.js']);
  }
  order.push(['core.js'], ['event.js'], ['drag_region.js']);
  for (const [name, placeholder, value] of order) {
    let text = scriptText(name);
    if (placeholder) text = text.replace(placeholder, value);
    vm.runInContext(text, context, { filename: name });
  }
  const run = (code) => vm.runInContext(code, context);
  return { window, internals: window.__SHELL_INTERNALS__, log, listeners, run };
}

// A response of the ipc scheme as the shell writes it.
export function shellResponse(body, { type = 'application/json', verdict = 'ok', status = 200 } = {}) {
  const headers = { 'Content-Type': type, 'Access-Control-Allow-Origin': '*' };
  if (verdict) headers['Shell-Response'] = verdict;
  return new Response(body, { status, headers });
}

export const tick = (ms = 0) => new Promise((resolve) => setTimeout(resolve, ms));

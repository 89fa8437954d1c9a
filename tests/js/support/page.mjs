// A small fake window in which the bridge's page scripts run as they would
// at document start: the same files, in the shell's order, in their own realm.
import fs from 'node:fs';
import vm from 'node:vm';

const scripts = new URL('../../../bridge/scripts/', import.meta.url);
export const KEY = 'k3Y-0123456789abcdefg';

export function scriptText(name) {
  return fs.readFileSync(new URL(name, scripts), 'utf8');
}

// The engine's Request, remembering what it was built from, so tests can read
// the options the bridge gave it.
class RecordedRequest extends Request {
  constructor(url, init) {
    super(url, init);
    this.recorded = { url: String(url), init };
  }
}

// options.fetch: the page's network, (url, init) => Promise<Response>
// options.withIpc: whether the combined script (and so `ipc`) is installed
// options.before: the page's own first script, run after the bridge's document-start scripts
// and before any call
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
    Request: RecordedRequest,
    fetch: (input, init) => {
      // The bridge hands fetch a ready request; what it was built from is logged.
      const call = input instanceof RecordedRequest ? input.recorded : { url: input, init };
      // The engine reads the options as the Request constructor does.
      if (!(input instanceof RecordedRequest)) new Request(input, init);
      log.fetches.push(call);
      const answer = (options.fetch || (() => Promise.reject(new TypeError('blocked'))))(call.url, call.init);
      // A promise of the page's own realm, as the engine's fetch gives.
      return new PagePromise((resolve, reject) => answer.then(resolve, reject));
    },
    addEventListener: (type, listener, capture) => {
      (listeners[type] ||= []).push({ listener, capture });
    },
  };
  const context = vm.createContext(sandbox);
  const PagePromise = vm.runInContext('Promise', context);
  const window = vm.runInContext('globalThis', context);
  window.window = window;
  window.ipc = Object.freeze({ postMessage: (text) => log.posted.push(text) });
  const run = (code) => vm.runInContext(code, context);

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
  order.push(['core.js'], ['event.js'], ['drag_region.js'], ['print.js']);
  for (const [name, placeholder, value] of order) {
    let text = scriptText(name);
    if (placeholder) text = text.replace(placeholder, value);
    vm.runInContext(text, context, { filename: name });
  }
  if (options.before) run(options.before);
  return { window, internals: window.__SHELL_INTERNALS__, log, listeners, run };
}

// A response of the ipc scheme as the shell writes it.
export function shellResponse(body, { type = 'application/json', verdict = 'ok', status = 200 } = {}) {
  const headers = { 'Content-Type': type, 'Access-Control-Allow-Origin': '*' };
  if (verdict) headers['Shell-Response'] = verdict;
  return new Response(body, { status, headers });
}

export const tick = (ms = 0) => new Promise((resolve) => setTimeout(resolve, ms));

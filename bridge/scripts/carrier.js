// The carriers, page side. The invoke key lives only in this closure: it is
// never stored on an object the page can reach, and everything that sees it
// (fetch, the message channel, the text of the envelope) is captured here
// before any page script runs.
(function () {
  const KEY = __SHELL_INVOKE_KEY_TEXT__;
  const internals = window.__SHELL_INTERNALS__;
  const nativeFetch = window.fetch;
  const stringify = JSON.stringify;
  const BlobType = window.Blob;
  const isView = ArrayBuffer.isView;
  const isArray = Array.isArray;
  const Uint8ArrayType = Uint8Array;
  const tagOf = Function.prototype.call.bind(Object.prototype.toString);
  const fromEntries = Object.fromEntries;
  const arrayFrom = Array.from;
  const encode = encodeURIComponent;
  const warn = console.warn.bind(console);
  const postToShell = () => window.ipc.postMessage;
  let schemeFailed = false;

  // Built-in kinds are told by their tag, which also holds for values made in another frame.
  const isMap = (value) => tagOf(value) === '[object Map]';
  const isUint8Array = (value) => tagOf(value) === '[object Uint8Array]';
  const isArrayBuffer = (value) => tagOf(value) === '[object ArrayBuffer]';

  // How the page's values cross the bridge as JSON.
  function replacer(_key, value) {
    if (isMap(value)) return fromEntries(value.entries());
    if (isUint8Array(value)) return arrayFrom(value);
    if (isArrayBuffer(value)) return arrayFrom(new Uint8ArrayType(value));
    if (value !== null && typeof value === 'object' && typeof value.__SHELL_TO_IPC_KEY__ === 'function') {
      return value.__SHELL_TO_IPC_KEY__();
    }
    return value;
  }

  function isByteArray(value) {
    for (let i = 0; i < value.length; i++) {
      const byte = value[i];
      if (typeof byte !== 'number' || !Number.isInteger(byte) || byte < 0 || byte > 255) return false;
    }
    return true;
  }

  // Binary payloads travel as raw bodies. An ordinary array is bytes only
  // when every element is a byte; fetch would send any other array as its
  // comma-joined text, so such arrays go as JSON.
  function serialise(payload) {
    if (isArrayBuffer(payload) || isView(payload)) {
      return { contentType: 'application/octet-stream', data: payload };
    }
    if (isArray(payload) && isByteArray(payload)) {
      return { contentType: 'application/octet-stream', data: new Uint8ArrayType(payload) };
    }
    return { contentType: 'application/json', data: stringify(payload, replacer) };
  }

  // Blob and File bodies are read here first: the engine must never be handed one.
  const isBlob = (payload) => BlobType && payload instanceof BlobType;

  // The page's own headers, without any spelling of the four the bridge sets.
  const reserved = ['content-type', 'shell-callback', 'shell-error', 'shell-invoke-key'];
  function headersOf(options) {
    const headers = Object.create(null);
    const given = options && options.headers;
    if (!given) return headers;
    const add = (name, value) => {
      if (!reserved.includes(String(name).toLowerCase())) headers[name] = value;
    };
    if (typeof given.forEach === 'function' && !isArray(given)) {
      given.forEach((value, name) => add(name, value));
    } else if (isArray(given)) {
      for (const [name, value] of given) add(name, value);
    } else {
      for (const name of Object.keys(given)) add(name, given[name]);
    }
    return headers;
  }

  function readAnswer(response) {
    const type = (response.headers.get('content-type') || '').split(',')[0].trim();
    if (type === 'application/json') return response.json();
    if (type === 'text/plain') return response.text();
    return response.arrayBuffer();
  }

  function sendOverScheme(message, payload) {
    const { contentType, data } = serialise(payload);
    const headers = headersOf(message.options);
    headers['Content-Type'] = contentType;
    headers['Shell-Callback'] = String(message.callback);
    headers['Shell-Error'] = String(message.error);
    headers['Shell-Invoke-Key'] = KEY;
    nativeFetch('ipc://localhost/' + encode(message.cmd), { method: 'POST', body: data, headers }).then(
      (response) => {
        const target = response.headers.get('Shell-Response') === 'ok' ? message.callback : message.error;
        return readAnswer(response).then(
          (value) => internals.runCallback(target, value),
          (reason) => internals.runCallback(message.error, String(reason)),
        );
      },
      (reason) => {
        // The request never reached the shell: this document uses the message carrier from now on.
        warn('[Plyx] the ipc scheme failed, switching to the message carrier:', reason);
        schemeFailed = true;
        sendOverMessage(message, payload);
      },
    );
  }

  function sendOverMessage(message, payload) {
    const options = Object.assign({}, message.options, { customProtocolIpcBlocked: schemeFailed });
    // The envelope is put together as text, so no page-defined toJSON ever sees the key.
    const text =
      '{"cmd":' + stringify(String(message.cmd)) +
      ',"callback":' + stringify(message.callback) +
      ',"error":' + stringify(message.error) +
      ',"options":' + stringify(options, replacer) +
      ',"payload":' + (stringify(payload === undefined ? null : payload, replacer) ?? 'null') +
      ',"__SHELL_INVOKE_KEY__":' + stringify(KEY) + '}';
    postToShell().call(window.ipc, text);
  }

  function send(message, payload) {
    if (schemeFailed) sendOverMessage(message, payload);
    else sendOverScheme(message, payload);
  }

  // Other payloads go out at once, without waiting a turn.
  function postMessage(message) {
    if (!isBlob(message.payload)) return send(message, message.payload);
    message.payload.arrayBuffer().then(
      (payload) => send(message, payload),
      (reason) => internals.runCallback(message.error, String(reason)),
    );
  }

  Object.defineProperty(internals, 'postMessage', { value: postMessage, writable: false, configurable: false });
})();

// The carriers, page side. The invoke key lives only in this closure: it is
// never stored on an object the page can reach. Page scripts run before the
// bridge's first call and may have replaced any built-in by then, so every
// function this script calls later is captured here, at document start, and
// called through the captured Reflect.apply; the objects that hold the key
// (the request's options and headers) have no prototype, so no getter the
// page put on Object.prototype runs while the engine reads them.
(function () {
  const KEY = __SHELL_INVOKE_KEY_TEXT__;
  const internals = window.__SHELL_INTERNALS__;
  const apply = Reflect.apply;
  const nativeFetch = window.fetch;
  const RequestType = window.Request;
  const bareObject = Object.create.bind(Object, null);
  const stringify = JSON.stringify;
  const keysOf = Object.keys;
  const assign = Object.assign;
  const fromEntries = Object.fromEntries;
  const arrayFrom = Array.from;
  const isArray = Array.isArray;
  const isView = ArrayBuffer.isView;
  const isInteger = Number.isInteger;
  const StringType = String;
  const Uint8ArrayType = Uint8Array;
  const encode = encodeURIComponent;
  const warn = console.warn;
  const consoleObject = console;
  const then = Promise.prototype.then;
  const prototypeOf = Object.getPrototypeOf;
  const plainPrototype = Object.prototype;
  const getter = (prototype, name) => Object.getOwnPropertyDescriptor(prototype, name).get;
  const bufferLength = getter(ArrayBuffer.prototype, 'byteLength');
  const typedArrayName = getter(Object.getPrototypeOf(Uint8Array.prototype), Symbol.toStringTag);
  const mapSize = getter(Map.prototype, 'size');
  const mapEntries = Map.prototype.entries;
  const blobSize = window.Blob ? getter(Blob.prototype, 'size') : null;
  const blobBytes = window.Blob ? Blob.prototype.arrayBuffer : null;
  const responseHeaders = getter(Response.prototype, 'headers');
  const headerValue = Headers.prototype.get;
  const readJson = Response.prototype.json;
  const readText = Response.prototype.text;
  const readBytes = Response.prototype.arrayBuffer;
  const lowerCase = String.prototype.toLowerCase;
  const indexOf = String.prototype.indexOf;
  const slice = String.prototype.slice;
  const trim = String.prototype.trim;
  const ipcChannel = window.ipc;
  const ipcSend = window.ipc.postMessage;
  let schemeFailed = false;

  // Kinds are told by their internal slots, never by tags or prototypes the
  // page can set: a Blob dressed as an ArrayBuffer must not become a body.
  // Asking costs a thrown exception for any value of another kind, a few
  // microseconds in this engine for every value of every call, so primitives,
  // arrays and plain objects (of Object.prototype or none) are not asked. A
  // Blob, Map or ArrayBuffer a page dresses as a plain object so travels as {}:
  // a body is still only ever a real ArrayBuffer or view.
  const holds = (read, value) => {
    if (typeof value !== 'object' || value === null || isArray(value)) return false;
    const prototype = prototypeOf(value);
    if (prototype === plainPrototype || prototype === null) return false;
    try {
      apply(read, value, []);
      return true;
    } catch (_) {
      return false;
    }
  };
  const isMap = (value) => holds(mapSize, value);
  const isArrayBuffer = (value) => holds(bufferLength, value);
  const isUint8Array = (value) => apply(typedArrayName, value, []) === 'Uint8Array';
  const isBlob = (value) => blobSize !== null && holds(blobSize, value);
  const whenDone = (promise, done, failed) => apply(then, promise, [done, failed]);

  // How the page's values cross the bridge as JSON.
  function replacer(_key, value) {
    if (isMap(value)) return fromEntries(apply(mapEntries, value, []));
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
      if (typeof byte !== 'number' || !isInteger(byte) || byte < 0 || byte > 255) return false;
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

  // The page's own headers (a plain object, a Headers object or name/value
  // pairs), as text, without any spelling of the four the bridge sets.
  const reserved = bareObject();
  for (const name of ['content-type', 'shell-callback', 'shell-error', 'shell-invoke-key']) reserved[name] = true;
  function headersOf(options) {
    const headers = bareObject();
    const given = options && options.headers;
    if (!given) return headers;
    const add = (name, value) => {
      const text = StringType(name);
      if (!reserved[apply(lowerCase, text, [])]) headers[text] = StringType(value);
    };
    if (isArray(given)) {
      for (const [name, value] of given) add(name, value);
    } else if (typeof given.forEach === 'function') {
      given.forEach((value, name) => add(name, value));
    } else {
      for (const name of keysOf(given)) add(name, given[name]);
    }
    return headers;
  }

  function readAnswer(response, headers) {
    const full = apply(headerValue, headers, ['content-type']) || '';
    const comma = apply(indexOf, full, [',']);
    const type = apply(trim, comma < 0 ? full : apply(slice, full, [0, comma]), []);
    if (type === 'application/json') return apply(readJson, response, []);
    if (type === 'text/plain') return apply(readText, response, []);
    return apply(readBytes, response, []);
  }

  function sendOverScheme(message, payload) {
    const { contentType, data } = serialise(payload);
    const headers = headersOf(message.options);
    const pageHeaders = keysOf(headers).length > 0;
    headers['Content-Type'] = contentType;
    headers['Shell-Callback'] = StringType(message.callback);
    headers['Shell-Error'] = StringType(message.error);
    headers['Shell-Invoke-Key'] = KEY;
    const init = bareObject();
    init.method = 'POST';
    init.body = data;
    init.headers = headers;
    // What fetch would refuse on its own (a header name with a space, say)
    // must fail this call here, not be taken for a refusal of the scheme. Only
    // the page's own headers can be refused so, and building the request
    // before fetch builds it again costs microseconds, so that is done only
    // when the page gave headers.
    const address = 'ipc://localhost/' + encode(message.cmd);
    let request = null;
    if (pageHeaders) {
      try {
        request = new RequestType(address, init);
      } catch (reason) {
        internals.runCallback(message.error, reason);
        return;
      }
    }
    whenDone(
      request === null ? nativeFetch(address, init) : nativeFetch(request),
      (response) => {
        const answer = apply(responseHeaders, response, []);
        const target = apply(headerValue, answer, ['Shell-Response']) === 'ok' ? message.callback : message.error;
        whenDone(
          readAnswer(response, answer),
          (value) => {
            internals.runCallback(target, value);
          },
          (reason) => {
            internals.runCallback(message.error, StringType(reason));
          },
        );
      },
      (reason) => {
        // The request never reached the shell (every request that does gets
        // an answer): this document uses the message carrier from now on.
        apply(warn, consoleObject, ['[Plyx] the ipc scheme failed, switching to the message carrier:', reason]);
        schemeFailed = true;
        sendOverMessage(message, payload);
      },
    );
  }

  function sendOverMessage(message, payload) {
    const options = assign(bareObject(), message.options);
    options.customProtocolIpcBlocked = schemeFailed;
    if (message.options && message.options.headers) options.headers = headersOf(message.options);
    // The envelope is put together as text, so no page-defined toJSON ever sees the key.
    const text =
      '{"cmd":' + stringify(StringType(message.cmd)) +
      ',"callback":' + stringify(message.callback) +
      ',"error":' + stringify(message.error) +
      ',"options":' + stringify(options, replacer) +
      ',"payload":' + (stringify(payload === undefined ? null : payload, replacer) ?? 'null') +
      ',"__SHELL_INVOKE_KEY__":' + stringify(KEY) + '}';
    apply(ipcSend, ipcChannel, [text]);
  }

  function send(message, payload) {
    if (schemeFailed) sendOverMessage(message, payload);
    else sendOverScheme(message, payload);
  }

  // Blob and File payloads are read here first: the engine must never be
  // handed one as a body. Other payloads go out at once, without waiting a turn.
  function postMessage(message) {
    if (!isBlob(message.payload)) return send(message, message.payload);
    whenDone(
      apply(blobBytes, message.payload, []),
      (payload) => {
        send(message, payload);
      },
      (reason) => {
        internals.runCallback(message.error, StringType(reason));
      },
    );
  }

  Object.defineProperty(internals, 'postMessage', { value: postMessage, writable: false, configurable: false });
})();

// Callbacks, invoke and convertFileSrc.
(function () {
  const internals = window.__SHELL_INTERNALS__;
  const PromiseType = Promise;
  const every = setInterval;
  const stopEvery = clearInterval;
  const callbacks = new Map();
  const random = window.crypto.getRandomValues.bind(window.crypto);

  // Ids are drawn from the engine's secure generator a batch at a time: each
  // draw is a call into the engine (a system call here), and every page call
  // needs two ids.
  const pool = new Uint32Array(256);
  let unused = 0;
  function nextRandom() {
    if (unused === 0) {
      random(pool);
      unused = pool.length;
    }
    return pool[--unused];
  }

  function freshId() {
    let id;
    do id = nextRandom();
    while (callbacks.has(id));
    return id;
  }

  function transformCallback(callback, once) {
    const id = freshId();
    callbacks.set(id, (data) => {
      if (once) callbacks.delete(id);
      return callback && callback(data);
    });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function runCallback(id, data) {
    const callback = callbacks.get(id);
    if (callback) {
      callback(data);
    } else {
      console.warn('[Plyx] no callback with id ' + id + ' (the page probably reloaded while a call was running)');
    }
  }

  // Calls made before the carrier entry point exists wait here, in order.
  const early = [];
  let polling = null;
  function whenIpcExists(send) {
    early.push(send);
    if (polling !== null) return;
    polling = every(() => {
      if (!internals.ipc) return;
      stopEvery(polling);
      polling = null;
      for (const queued of early.splice(0)) queued();
    }, 50);
  }

  function invoke(cmd, payload = {}, options) {
    return new PromiseType((resolve, reject) => {
      const callback = transformCallback((value) => {
        resolve(value);
        unregisterCallback(error);
      }, true);
      const error = transformCallback((value) => {
        reject(value);
        unregisterCallback(callback);
      }, true);
      const message = { cmd, callback, error, payload, options };
      // A payload that cannot be sent (a cyclic object, say) rejects the call.
      const send = () => {
        try {
          internals.ipc(message);
        } catch (reason) {
          unregisterCallback(callback);
          unregisterCallback(error);
          reject(reason);
        }
      };
      if (internals.ipc) send();
      else whenIpcExists(send);
    });
  }

  function convertFileSrc(path, protocol = 'asset') {
    return protocol + '://localhost/' + encodeURIComponent(path);
  }

  const members = { transformCallback, unregisterCallback, runCallback, callbacks, invoke, convertFileSrc };
  for (const name of Object.keys(members)) {
    Object.defineProperty(internals, name, { value: members[name], writable: false, configurable: false });
  }
})();

// The carrier entry point, chosen by the mode descriptor.
(function () {
  const internals = window.__SHELL_INTERNALS__;
  function ipc(message) {
    if (internals.__SHELL_PATTERN__.pattern === 'brownfield') {
      internals.postMessage(message);
      return;
    }
    console.error('[Plyx] unknown mode ' + internals.__SHELL_PATTERN__.pattern + ': the call was not sent');
  }
  Object.defineProperty(internals, 'ipc', { value: ipc, writable: false, configurable: false });
})();

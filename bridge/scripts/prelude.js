// The bridge's first script: marks the page as running in the shell and makes
// the internal object every later script fills in.
(function () {
  Object.defineProperty(window, 'isShell', { value: true, writable: false, configurable: false, enumerable: true });
  if (!window.__SHELL_INTERNALS__) {
    Object.defineProperty(window, '__SHELL_INTERNALS__', {
      value: { plugins: {} },
      writable: false,
      configurable: false,
      enumerable: false,
    });
  }
})();

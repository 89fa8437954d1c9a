// window.print is a call of the bridge like any other: the print command is
// not granted to any page, so it is refused, and the engine's print dialog
// never opens.
(function () {
  const internals = window.__SHELL_INTERNALS__;
  function print() {
    internals.invoke('plugin:webview|print').catch(() => {});
  }
  Object.defineProperty(window, 'print', { value: print, writable: true, configurable: true, enumerable: true });
})();

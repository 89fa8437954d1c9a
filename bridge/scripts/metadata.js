// The labels of the window and web view this document lives in.
Object.defineProperty(window.__SHELL_INTERNALS__, 'metadata', {
  value: __SHELL_METADATA__,
  writable: false,
  configurable: false,
});

// The path family's page script: the platform's path separator and the
// delimiter of path lists, for the page's path helpers.
(function () {
  Object.defineProperty(window.__SHELL_INTERNALS__.plugins, 'path', {
    value: Object.freeze({ sep: __SHELL_PATH_SEPARATOR__, delimiter: __SHELL_PATH_DELIMITER__ }),
    writable: false,
    configurable: false,
    enumerable: true,
  });
})();

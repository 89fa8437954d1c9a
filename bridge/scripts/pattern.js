// The mode descriptor: this shell only runs pages in "brownfield" mode.
(function () {
  function deepFreeze(object) {
    for (const name of Object.getOwnPropertyNames(object)) {
      const value = object[name];
      if (value && typeof value === 'object') deepFreeze(value);
    }
    return Object.freeze(object);
  }
  Object.defineProperty(window.__SHELL_INTERNALS__, '__SHELL_PATTERN__', {
    value: deepFreeze({ pattern: 'brownfield' }),
    writable: false,
    configurable: false,
  });
})();

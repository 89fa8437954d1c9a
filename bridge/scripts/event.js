// Page events: delivery of emissions to the page's listeners, and the
// page's own removal of a listener's callback.
(function () {
  const registryName = '__internal_unstable_listeners_object_id__';

  function deliver(eventData, ids) {
    const registry = window[registryName];
    const listeners = registry && registry[eventData.event];
    if (!listeners) return;
    for (const id of ids) {
      const entry = listeners[id];
      if (!entry) continue;
      // Each listener gets its own copy, carrying its own id.
      window.__SHELL_INTERNALS__.runCallback(entry.handlerId, Object.assign({}, eventData, { id }));
    }
  }

  function unregisterListener(event, eventId) {
    const registry = window[registryName];
    const listeners = registry && registry[event];
    const entry = listeners && listeners[eventId];
    if (entry) window.__SHELL_INTERNALS__.unregisterCallback(entry.handlerId);
  }

  Object.defineProperty(window, '__internal_unstable_listeners_function_id__', {
    value: deliver,
    writable: false,
    configurable: false,
  });
  Object.defineProperty(window, '__SHELL_EVENT_PLUGIN_INTERNALS__', {
    value: Object.freeze({ unregisterListener }),
    writable: false,
    configurable: false,
  });
})();

// Evaluated by the event family for `plugin:event|listen`: creates the page's
// listener registry (and the event name's object) when missing and defines the
// listener's entry as a configurable, non-enumerable property. One line, as
// the page's console shows it.
(function () { const registryName = '__internal_unstable_listeners_object_id__'; if (!Object.prototype.hasOwnProperty.call(window, registryName)) Object.defineProperty(window, registryName, { value: Object.create(null), configurable: true }); const registry = window[registryName]; const name = __SHELL_EVENT_NAME_JSON__; if (!registry[name]) registry[name] = Object.create(null); Object.defineProperty(registry[name], '__SHELL_LISTENER_ID__', { value: { target: __SHELL_TARGET_JSON__, handlerId: __SHELL_HANDLER_ID__ }, configurable: true, enumerable: false, writable: false }); })()

// A fake shell for testing pages outside the desktop shell (in node or a
// browser test runner): it puts a bridge where the shell puts its own, answers
// commands from a table of handlers, keeps event listeners and channels as the
// shell does, and records every call. Import it from '@plyx/page-api/testing'.
import { SHELL_VERSIONS } from './index.js';

/** The version a fake shell reports unless told otherwise: the lowest this package supports. */
export const DEFAULT_SHELL_VERSION = /(\d+\.\d+\.\d+)/.exec(SHELL_VERSIONS)[1];

/** Return (or throw) this from a handler to make the call reject with the shell's message text. */
export class ShellRejection {
  constructor(message) {
    this.message = message;
  }
}

// How values cross the bridge: a channel becomes its reference text, as in the shell.
function wireForm(value) {
  if (value === undefined) return {};
  if (value === null || typeof value !== 'object') return value;
  if (typeof value.__SHELL_TO_IPC_KEY__ === 'function') return value.__SHELL_TO_IPC_KEY__();
  if (Array.isArray(value)) return value.map(wireForm);
  if (ArrayBuffer.isView(value) || value instanceof ArrayBuffer) return value;
  return Object.fromEntries(Object.entries(value).map(([key, inner]) => [key, wireForm(inner)]));
}

/**
 * handlers: command key ('plugin:window|inner_size') -> (args, shell) => value,
 * a promise of one, or a ShellRejection. A command without a handler rejects
 * as an ungranted one does in the shell.
 */
export function createFakeShell({ handlers = {}, shellVersion = DEFAULT_SHELL_VERSION } = {}) {
  const callbacks = new Map();
  const listeners = new Map(); // event -> Map(eventId -> handlerId)
  const channelIndex = new Map();
  let nextCallback = 1;
  let nextEventId = 0;
  let versionChecked = false;

  const builtin = {
    'plugin:app|shell_version': () => shellVersion,
    'plugin:event|listen': ({ event, handler }) => {
      const id = nextEventId++;
      if (!listeners.has(event)) listeners.set(event, new Map());
      listeners.get(event).set(id, handler);
      return id;
    },
    'plugin:event|unlisten': ({ event, eventId }) => {
      listeners.get(event)?.delete(eventId);
      return null;
    },
    'plugin:event|emit': ({ event, payload }) => {
      shell.emit(event, payload ?? null);
      return null;
    },
  };

  const internals = {
    transformCallback(callback, once = false) {
      const id = nextCallback++;
      callbacks.set(id, (data) => {
        if (once) callbacks.delete(id);
        return callback(data);
      });
      return id;
    },
    unregisterCallback(id) {
      callbacks.delete(id);
    },
    runCallback(id, data) {
      callbacks.get(id)?.(data);
    },
    async invoke(cmd, args) {
      const sent = wireForm(args);
      // The package asks the shell's version once, before anything else: that question is not the page's call.
      if (cmd === 'plugin:app|shell_version' && !versionChecked) versionChecked = true;
      else shell.calls.push({ cmd, args: sent });
      const handler = handlers[cmd] ?? builtin[cmd];
      if (!handler) throw `Command ${cmd} not allowed by ACL`;
      let value;
      try {
        value = await handler(sent, shell);
      } catch (reason) {
        throw reason instanceof ShellRejection ? reason.message : reason instanceof Error ? reason.message : reason;
      }
      if (value instanceof ShellRejection) throw value.message;
      return value === undefined ? null : value;
    },
  };

  const eventInternals = {
    unregisterListener(event, eventId) {
      const handlerId = listeners.get(event)?.get(eventId);
      listeners.get(event)?.delete(eventId);
      if (handlerId !== undefined) callbacks.delete(handlerId);
    },
  };

  const channelId = (reference) =>
    typeof reference === 'object' && reference !== null ? reference.id : Number(String(reference).replace('__CHANNEL__:', ''));

  const shell = {
    /** Every call the page made, in order: { cmd, args } (channels as their reference text). */
    calls: [],
    handlers,
    /** Delivers an event to every listener of that name, as the shell does. */
    emit(event, payload) {
      for (const [id, handlerId] of listeners.get(event) ?? []) internals.runCallback(handlerId, { event, id, payload });
    },
    /** The number of listeners of an event. */
    listenerCount(event) {
      return listeners.get(event)?.size ?? 0;
    },
    /** Sends a message on a channel (the Channel or the reference a handler received). */
    send(channel, message) {
      const id = channelId(channel);
      const index = channelIndex.get(id) ?? 0;
      channelIndex.set(id, index + 1);
      internals.runCallback(id, { message, index });
    },
    /** Ends a channel after the messages sent on it. */
    end(channel) {
      const id = channelId(channel);
      internals.runCallback(id, { end: true, index: channelIndex.get(id) ?? 0 });
    },
    /** Puts the fake bridge where the shell puts its own. */
    install() {
      globalThis.isShell = true;
      globalThis.__SHELL_INTERNALS__ = internals;
      globalThis.__SHELL_EVENT_PLUGIN_INTERNALS__ = eventInternals;
      return shell;
    },
    /** Takes it away again: the page is outside the shell. */
    uninstall() {
      if (globalThis.__SHELL_INTERNALS__ === internals) {
        delete globalThis.isShell;
        delete globalThis.__SHELL_INTERNALS__;
        delete globalThis.__SHELL_EVENT_PLUGIN_INTERNALS__;
      }
    },
  };
  return shell;
}

// The page API of the Plyx desktop shell: typed commands, events, channels,
// resources and errors on top of the bridge the shell puts into every page
// (window.__SHELL_INTERNALS__). It sends exactly what a hand-made call
// would; nothing here changes what crosses the bridge.
import { ERROR_CODES } from './errors.js';

const NOT_IN_SHELL = 'not running inside the Plyx desktop shell: ';

// Read at every call, never cached: the bridge exists before any page script
// runs, and a test may install a fake one after this module loaded.
function bridge() {
  const internals = globalThis.__SHELL_INTERNALS__;
  return internals && typeof internals.invoke === 'function' ? internals : null;
}

/** True when the page runs inside the desktop shell (and its bridge is there). */
export function isShell() {
  return globalThis.isShell === true && bridge() !== null;
}

function codeOf(message) {
  for (const [code, pattern] of ERROR_CODES) if (pattern.test(message)) return code;
  return undefined;
}

function messageOf(reason) {
  if (typeof reason === 'string') return reason;
  // Errors may come from another realm, so they are told by their shape.
  if (reason !== null && typeof reason === 'object' && typeof reason.message === 'string') return reason.message;
  try {
    const text = JSON.stringify(reason);
    return text === undefined ? String(reason) : text;
  } catch {
    return String(reason);
  }
}

/** Every rejection of this package: the shell's message text, the command and, for the shell's fixed texts, a code. */
export class ShellError extends Error {
  constructor(message, details = {}) {
    super(message, details.cause === undefined ? undefined : { cause: details.cause });
    this.name = 'ShellError';
    this.command = details.command;
    this.code = details.code ?? codeOf(message);
  }

  static from(reason, command) {
    if (reason instanceof ShellError) return reason;
    return new ShellError(messageOf(reason), { command, cause: reason });
  }
}

function notInShell(command) {
  return new ShellError(NOT_IN_SHELL + command + ' is not available', { command, code: 'not-in-shell' });
}

// ---------------------------------------------------------------- shell versions

/** The shell versions this package was made for (package.json's shellVersions), a semver range. */
export const SHELL_VERSIONS = '>=2.11.0 <3.0.0';

function versionNumbers(text) {
  const match = /^v?(\d+)\.(\d+)\.(\d+)(?:-([0-9A-Za-z.-]+))?(?:\+[0-9A-Za-z.-]+)?$/.exec(String(text).trim());
  return match ? { numbers: [Number(match[1]), Number(match[2]), Number(match[3])], pre: match[4] } : null;
}

function compareVersions(a, b) {
  for (let i = 0; i < 3; i += 1) if (a.numbers[i] !== b.numbers[i]) return a.numbers[i] < b.numbers[i] ? -1 : 1;
  if (a.pre === b.pre) return 0;
  if (a.pre === undefined) return 1;
  if (b.pre === undefined) return -1;
  const left = a.pre.split('.');
  const right = b.pre.split('.');
  for (let i = 0; i < Math.max(left.length, right.length); i += 1) {
    if (left[i] === undefined) return -1;
    if (right[i] === undefined) return 1;
    if (left[i] === right[i]) continue;
    const numeric = /^\d+$/.test(left[i]) && /^\d+$/.test(right[i]);
    if (numeric) return Number(left[i]) < Number(right[i]) ? -1 : 1;
    return left[i] < right[i] ? -1 : 1;
  }
  return 0;
}

// One comparator of a range: >=, >, <=, <, = or a bare version, ^ and ~ as npm reads them.
function comparatorHolds(comparator, version) {
  const match = /^(>=|<=|>|<|=|\^|~)?\s*(.+)$/.exec(comparator);
  const bound = match && versionNumbers(match[2]);
  if (!bound) throw new TypeError(`not a version comparator: ${comparator}`);
  const order = compareVersions(version, bound);
  const [major, minor] = bound.numbers;
  switch (match[1]) {
    case '>=': return order >= 0;
    case '>': return order > 0;
    case '<=': return order <= 0;
    case '<': return order < 0;
    case '^': return order >= 0 && (major > 0 ? version.numbers[0] === major : version.numbers[1] === minor && version.numbers[0] === 0);
    case '~': return order >= 0 && version.numbers[0] === major && version.numbers[1] === minor;
    default: return order === 0;
  }
}

/** Whether `version` is in the semver `range` (comparators joined by spaces, alternatives by ||). */
export function versionInRange(version, range) {
  const parsed = versionNumbers(version);
  if (!parsed) return false;
  return range.split('||').some((alternative) => {
    const comparators = alternative.trim().replace(/(>=|<=|>|<|=|\^|~)\s+/g, '$1').split(/\s+/).filter(Boolean);
    // A pre-release matches only a comparator of the same major.minor.patch that names one too, as in npm.
    if (parsed.pre !== undefined && !comparators.some((c) => {
      const bound = versionNumbers(c.replace(/^(>=|<=|>|<|=|\^|~)/, ''));
      return bound && bound.pre !== undefined && bound.numbers.join('.') === parsed.numbers.join('.');
    })) return false;
    return comparators.length > 0 && comparators.every((c) => comparatorHolds(c, parsed));
  });
}

// Per bridge: the check of the shell's version, asked once, before the first call goes out.
const versionChecks = new WeakMap();

function unsupportedShell(version, cmd) {
  return new ShellError(
    `this page API is made for shell versions ${SHELL_VERSIONS}; the running shell is ${version}: ` +
      'use the @plyx/page-api release made for it',
    { command: cmd, code: 'unsupported-shell-version' },
  );
}

// Resolves to null when the shell fits (or does not tell its version), else to the error every call rejects with.
function shellVersionCheck(internals) {
  let check = versionChecks.get(internals);
  if (check === undefined) {
    let asked;
    try {
      asked = Promise.resolve(internals.invoke('plugin:app|shell_version'));
    } catch {
      asked = Promise.resolve(null);
    }
    check = asked.then(
      (version) => (typeof version !== 'string' || versionInRange(version, SHELL_VERSIONS) ? null : version),
      () => null,
    );
    versionChecks.set(internals, check);
  }
  return check;
}

/** Calls a command by its key; the promise rejects with a ShellError. */
export function invoke(cmd, args, options) {
  const internals = bridge();
  if (internals === null) return Promise.reject(notInShell(cmd));
  return shellVersionCheck(internals).then((unsupported) => {
    if (unsupported !== null) throw unsupportedShell(unsupported, cmd);
    return send(internals, cmd, args, options);
  });
}

function send(internals, cmd, args, options) {
  let call;
  try {
    call = internals.invoke(cmd, args, options);
  } catch (reason) {
    return Promise.reject(ShellError.from(reason, cmd));
  }
  return call.then(undefined, (reason) => {
    throw ShellError.from(reason, cmd);
  });
}

// ---------------------------------------------------------------- channels

/**
 * A stream of messages from a command to the page. Messages reach onmessage in
 * the order the shell sent them (large ones arrive late, through a fetch);
 * the shell's end marker unregisters the channel and calls onend.
 */
export class Channel {
  #id = null;
  #onmessage;
  #onend;
  #next = 0;
  #pending = new Map();
  #endIndex = null;
  #closed = false;

  constructor(onmessage, onend) {
    this.#onmessage = onmessage;
    this.#onend = onend;
    const internals = bridge();
    // Outside the shell the channel stays inert: the call that takes it rejects.
    if (internals !== null) this.#id = internals.transformCallback((data) => this.#receive(data), false);
  }

  get id() {
    return this.#id;
  }

  get closed() {
    return this.#closed;
  }

  get onmessage() {
    return this.#onmessage;
  }

  set onmessage(handler) {
    this.#onmessage = handler;
    this.#drain();
  }

  get onend() {
    return this.#onend;
  }

  set onend(handler) {
    this.#onend = handler;
  }

  #receive(data) {
    if (this.#closed || data === null || typeof data !== 'object') return;
    if (data.end === true) this.#endIndex = data.index;
    else this.#pending.set(data.index, data.message);
    this.#drain();
  }

  // Hands on every message whose turn has come; waits for gaps to fill.
  #drain() {
    while (typeof this.#onmessage === 'function' && this.#pending.has(this.#next)) {
      const message = this.#pending.get(this.#next);
      this.#pending.delete(this.#next);
      this.#next++;
      this.#onmessage(message);
    }
    if (this.#endIndex !== null && this.#next >= this.#endIndex && !this.#closed) {
      this.close();
      if (typeof this.#onend === 'function') this.#onend();
    }
  }

  /** Stops listening; later messages are dropped. */
  close() {
    if (this.#closed) return;
    this.#closed = true;
    this.#pending.clear();
    const internals = bridge();
    if (internals !== null && this.#id !== null) internals.unregisterCallback(this.#id);
  }

  // How a channel crosses the bridge: its reference text.
  __SHELL_TO_IPC_KEY__() {
    return '__CHANNEL__:' + this.#id;
  }

  toJSON() {
    return this.__SHELL_TO_IPC_KEY__();
  }
}

// ---------------------------------------------------------------- events

const ANY = Object.freeze({ kind: 'Any' });

function targetOf(target) {
  if (target === undefined || target === null) return ANY;
  if (typeof target === 'string') return { kind: 'AnyLabel', label: target };
  return target;
}

/**
 * Listens for an event. Resolves to a function that stops listening: the
 * handler is not called again from the moment it is called.
 */
export async function listen(event, handler, options = {}) {
  const internals = bridge();
  if (internals === null) throw notInShell('plugin:event|listen');
  const handlerId = internals.transformCallback(handler, false);
  let eventId;
  try {
    eventId = await invoke('plugin:event|listen', { event, target: targetOf(options.target), handler: handlerId });
  } catch (error) {
    internals.unregisterCallback(handlerId);
    throw error;
  }
  let stopped = false;
  return () => {
    if (stopped) return Promise.resolve();
    stopped = true;
    const events = globalThis.__SHELL_EVENT_PLUGIN_INTERNALS__;
    if (events && typeof events.unregisterListener === 'function') events.unregisterListener(event, eventId);
    else internals.unregisterCallback(handlerId);
    return invoke('plugin:event|unlisten', { event, eventId }).then(() => undefined);
  };
}

/** Listens for the next event of that name only. */
export async function once(event, handler, options = {}) {
  let unlisten = null;
  let fired = false;
  const stop = () => unlisten().catch(() => {});
  unlisten = await listen(
    event,
    (data) => {
      if (fired) return;
      fired = true;
      // An event delivered before listen answered is stopped once it has.
      if (unlisten) stop();
      handler(data);
    },
    options,
  );
  if (fired) stop();
  return unlisten;
}

/** Sends an event to every listener of that name. */
export function emit(event, payload) {
  return invoke('plugin:event|emit', payload === undefined ? { event } : { event, payload }).then(() => undefined);
}

/** Sends an event to the listeners a target selects (a string means any window or web view of that label). */
export function emitTo(target, event, payload) {
  const args = { target: targetOf(target), event };
  if (payload !== undefined) args.payload = payload;
  return invoke('plugin:event|emit_to', args).then(() => undefined);
}

// ---------------------------------------------------------------- window, web view, application

const labelled = (label) => (label === undefined || label === null ? {} : { label });
const command = (family, name) => (args) => invoke(`plugin:${family}|${name}`, args);

const windowReads = {
  title: 'title', innerSize: 'inner_size', outerSize: 'outer_size', innerPosition: 'inner_position',
  outerPosition: 'outer_position', scaleFactor: 'scale_factor', theme: 'theme', isFullscreen: 'is_fullscreen',
  isMinimized: 'is_minimized', isMaximized: 'is_maximized', isFocused: 'is_focused', isDecorated: 'is_decorated',
  isResizable: 'is_resizable', isEnabled: 'is_enabled', isMaximizable: 'is_maximizable',
  isMinimizable: 'is_minimizable', isClosable: 'is_closable', isVisible: 'is_visible',
  isAlwaysOnTop: 'is_always_on_top', currentMonitor: 'current_monitor', primaryMonitor: 'primary_monitor',
  availableMonitors: 'available_monitors', cursorPosition: 'cursor_position',
  toggleMaximize: 'internal_toggle_maximize',
};

/** The window commands; `label` selects a window, absent means the page's own. */
export const shellWindow = Object.freeze({
  ...Object.fromEntries(
    Object.entries(windowReads).map(([name, key]) => {
      const call = command('window', key);
      return [name, (label) => call(labelled(label))];
    }),
  ),
  monitorFromPoint: (x, y, label) => invoke('plugin:window|monitor_from_point', { x, y, ...labelled(label) }),
  getAllWindows: () => invoke('plugin:window|get_all_windows'),
});

/** The web view commands; `label` selects a web view, absent means the page's own. */
export const shellWebview = Object.freeze({
  getAllWebviews: () => invoke('plugin:webview|get_all_webviews'),
  position: (label) => invoke('plugin:webview|webview_position', labelled(label)),
  size: (label) => invoke('plugin:webview|webview_size', labelled(label)),
});

/** Who the application is. */
export const app = Object.freeze({
  name: () => invoke('plugin:app|name'),
  version: () => invoke('plugin:app|version'),
  identifier: () => invoke('plugin:app|identifier'),
  shellVersion: () => invoke('plugin:app|shell_version'),
  bundleType: () => invoke('plugin:app|bundle_type'),
  supportsMultipleWindows: () => invoke('plugin:app|supports_multiple_windows'),
});

// ---------------------------------------------------------------- paths

/** Codes of the well-known folders. */
export const BaseDirectory = Object.freeze({
  Audio: 1, Cache: 2, Config: 3, Data: 4, LocalData: 5, Document: 6, Download: 7, Picture: 8, Public: 9,
  Video: 10, Resource: 11, Temp: 12, AppConfig: 13, AppData: 14, AppLocalData: 15, AppCache: 16, AppLog: 17,
  Desktop: 18, Executable: 19, Font: 20, Home: 21, Runtime: 22, Template: 23,
});

/** Path arithmetic by the shell's rules, and the well-known folders. */
export const path = Object.freeze({
  join: (...paths) => invoke('plugin:path|join', { paths }),
  normalize: (path) => invoke('plugin:path|normalize', { path }),
  resolve: (...paths) => invoke('plugin:path|resolve', { paths }),
  dirname: (path) => invoke('plugin:path|dirname', { path }),
  extname: (path) => invoke('plugin:path|extname', { path }),
  basename: (path, ext) => invoke('plugin:path|basename', ext === undefined ? { path } : { path, ext }),
  isAbsolute: (path) => invoke('plugin:path|is_absolute', { path }),
  resolveDirectory: (directory, path) =>
    invoke('plugin:path|resolve_directory', path === undefined ? { directory } : { directory, path }),
});

// ---------------------------------------------------------------- resources

/** Releases a native object by id. */
export const resources = Object.freeze({
  close: (rid) => invoke('plugin:resources|close', { rid }).then(() => undefined),
});

/** A native object the shell keeps for the page; close() releases it (once). */
export class Resource {
  #rid;
  #closed = false;

  constructor(rid) {
    this.#rid = rid;
  }

  get rid() {
    return this.#rid;
  }

  get closed() {
    return this.#closed;
  }

  // For objects the shell used up itself (an installed package).
  markClosed() {
    this.#closed = true;
  }

  close() {
    if (this.#closed) return Promise.resolve();
    this.#closed = true;
    return resources.close(this.#rid);
  }
}

// ---------------------------------------------------------------- images

function bytesOf(data) {
  if (data instanceof Uint8Array) return data;
  if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  return Uint8Array.from(data);
}

/** An RGBA image kept by the shell (menu icons, the About item). */
export class Image extends Resource {
  static async new(rgba, width, height) {
    return new Image(await invoke('plugin:image|new', { rgba: bytesOf(rgba), width, height }));
  }

  /** From a canvas ImageData (or anything with data, width and height). */
  static fromImageData(imageData) {
    return Image.new(imageData.data, imageData.width, imageData.height);
  }

  /** Always rejects: the shell decodes no image formats. */
  static async fromBytes(bytes) {
    return new Image(await invoke('plugin:image|from_bytes', { bytes: bytesOf(bytes) }));
  }

  /** Always rejects: the shell decodes no image formats. */
  static async fromPath(path) {
    return new Image(await invoke('plugin:image|from_path', { path }));
  }

  async rgba() {
    return bytesOf(await invoke('plugin:image|rgba', { rid: this.rid }));
  }

  size() {
    return invoke('plugin:image|size', { rid: this.rid });
  }

  // An image crosses the bridge as its id.
  __SHELL_TO_IPC_KEY__() {
    return this.rid;
  }
}

// ---------------------------------------------------------------- menus

// Item descriptions: `action` becomes a channel that receives the clicks, and
// nested items are converted too.
function entryOf(entry) {
  if (entry === null || typeof entry !== 'object' || Array.isArray(entry) || entry instanceof MenuItemBase) return entry;
  const { action, items, ...rest } = entry;
  const converted = { ...rest };
  if (items !== undefined) converted.items = items.map(entryOf);
  if (typeof action === 'function') converted.handler = new Channel(action);
  return converted;
}

function optionsOf(options) {
  if (options === undefined || options === null) return {};
  const { action: _action, items, ...rest } = options;
  return items === undefined ? rest : { ...rest, items: items.map(entryOf) };
}

function itemOf(reference) {
  if (reference === null || reference === undefined) return null;
  const [rid, kind] = reference;
  const Kind = MENU_KINDS[kind];
  return Kind ? new Kind(rid, undefined) : null;
}

function atOf(at) {
  if (at === undefined || at === null) return undefined;
  if ('Logical' in at || 'Physical' in at) return at;
  return { Logical: { x: at.x, y: at.y } };
}

async function create(Kind, kind, options) {
  const action = options && typeof options.action === 'function' ? options.action : undefined;
  const handler = new Channel(action);
  try {
    const [rid, id] = await invoke('plugin:menu|new', { kind, options: optionsOf(options), handler });
    return new Kind(rid, id);
  } catch (error) {
    handler.close();
    throw error;
  }
}

/** What every menu and item has: its resource id, item id and kind. */
export class MenuItemBase extends Resource {
  #id;

  constructor(rid, id) {
    super(rid);
    this.#id = id;
  }

  /** The item id the shell gave (undefined for items obtained from items() or get()). */
  get id() {
    return this.#id;
  }

  get kind() {
    return this.constructor.kind;
  }

  text() {
    return invoke('plugin:menu|text', { rid: this.rid, kind: this.kind });
  }

  setText(text) {
    return invoke('plugin:menu|set_text', { rid: this.rid, kind: this.kind, text }).then(() => undefined);
  }

  isEnabled() {
    return invoke('plugin:menu|is_enabled', { rid: this.rid, kind: this.kind });
  }

  setEnabled(enabled) {
    return invoke('plugin:menu|set_enabled', { rid: this.rid, kind: this.kind, enabled }).then(() => undefined);
  }

  setAccelerator(accelerator) {
    return invoke('plugin:menu|set_accelerator', { rid: this.rid, kind: this.kind, accelerator }).then(() => undefined);
  }

  setIcon(icon) {
    return invoke('plugin:menu|set_icon', { rid: this.rid, kind: this.kind, icon }).then(() => undefined);
  }

  // A menu or item crosses the bridge as its item reference.
  __SHELL_TO_IPC_KEY__() {
    return [this.rid, this.kind];
  }
}

/** A menu or submenu: holds items. */
export class MenuContainer extends MenuItemBase {
  #call(name, args) {
    return invoke(`plugin:menu|${name}`, { rid: this.rid, kind: this.kind, ...args });
  }

  append(items) {
    return this.#call('append', { items: [].concat(items).map(entryOf) }).then(() => undefined);
  }

  prepend(items) {
    return this.#call('prepend', { items: [].concat(items).map(entryOf) }).then(() => undefined);
  }

  insert(items, position) {
    return this.#call('insert', { items: [].concat(items).map(entryOf), position }).then(() => undefined);
  }

  remove(item) {
    return this.#call('remove', { item }).then(() => undefined);
  }

  async removeAt(position) {
    return itemOf(await this.#call('remove_at', { position }));
  }

  async get(id) {
    return itemOf(await this.#call('get', { id }));
  }

  async items() {
    return (await this.#call('items', {})).map(itemOf);
  }

  /** Shows it as a context menu: at {x, y} in logical pixels of the window, or at the pointer. */
  popup(at, window) {
    const args = {};
    if (window !== undefined && window !== null) args.window = window;
    const position = atOf(at);
    if (position !== undefined) args.at = position;
    return this.#call('popup', args).then(() => undefined);
  }
}

export class Menu extends MenuContainer {
  static kind = 'Menu';

  static new(options) {
    return create(Menu, 'Menu', options);
  }

  /** A new menu holding the shell's standard application menus. */
  static async createDefault() {
    const [rid, id] = await invoke('plugin:menu|create_default');
    return new Menu(rid, id);
  }

  /** Installs it as the menu bar; resolves to the menu it replaced, or null. */
  async setAsAppMenu() {
    const previous = await invoke('plugin:menu|set_as_app_menu', { rid: this.rid });
    return previous === null ? null : new Menu(previous[0], previous[1]);
  }

  async setAsWindowMenu(window) {
    const args = { rid: this.rid };
    if (window !== undefined && window !== null) args.window = window;
    const previous = await invoke('plugin:menu|set_as_window_menu', args);
    return previous === null ? null : new Menu(previous[0], previous[1]);
  }
}

export class Submenu extends MenuContainer {
  static kind = 'Submenu';

  static new(options) {
    return create(Submenu, 'Submenu', options);
  }

  setAsHelpMenu() {
    return invoke('plugin:menu|set_as_help_menu_for_nsapp', { rid: this.rid }).then(() => undefined);
  }

  setAsWindowsMenu() {
    return invoke('plugin:menu|set_as_windows_menu_for_nsapp', { rid: this.rid }).then(() => undefined);
  }
}

export class MenuItem extends MenuItemBase {
  static kind = 'MenuItem';

  static new(options) {
    return create(MenuItem, 'MenuItem', options);
  }
}

export class CheckMenuItem extends MenuItemBase {
  static kind = 'Check';

  static new(options) {
    return create(CheckMenuItem, 'Check', options);
  }

  isChecked() {
    return invoke('plugin:menu|is_checked', { rid: this.rid });
  }

  setChecked(checked) {
    return invoke('plugin:menu|set_checked', { rid: this.rid, checked }).then(() => undefined);
  }
}

export class IconMenuItem extends MenuItemBase {
  static kind = 'Icon';

  static new(options) {
    return create(IconMenuItem, 'Icon', options);
  }
}

export class PredefinedMenuItem extends MenuItemBase {
  static kind = 'Predefined';

  static new(options) {
    return create(PredefinedMenuItem, 'Predefined', options);
  }
}

const MENU_KINDS = {
  Menu, Submenu, MenuItem, Check: CheckMenuItem, Icon: IconMenuItem, Predefined: PredefinedMenuItem,
};

// ---------------------------------------------------------------- updates

function downloadArgs(rid, onEvent, options = {}) {
  const args = { rid, onEvent };
  if (options.headers !== undefined) args.headers = headerPairs(options.headers);
  if (options.timeout !== undefined) args.timeout = options.timeout;
  return args;
}

// Headers as [name, value] pairs, from pairs, a Headers-like object or a plain object.
function headerPairs(headers) {
  if (headers === null) return null;
  if (Array.isArray(headers)) return headers;
  if (typeof headers.forEach === 'function' && typeof headers.entries === 'function') return [...headers.entries()];
  return Object.entries(headers);
}

// A call that streams events: it settles once every event it sent has reached
// onEvent (the answer and the events travel separately, so the answer may come
// first). The shell ends the channel when the command is done with it.
async function withChannel(onEvent, call) {
  let ended;
  const end = new Promise((resolve) => (ended = resolve));
  // Without a handler the events are still taken in order, so the end is reached.
  const channel = new Channel(typeof onEvent === 'function' ? onEvent : () => {}, () => ended());
  try {
    const result = await call(channel);
    await end;
    return result;
  } catch (error) {
    channel.close();
    throw error;
  }
}

/** A package downloaded and verified by the shell, waiting to be installed. */
export class DownloadedUpdate extends Resource {}

/** A release found by updater.check(). */
export class Update extends Resource {
  constructor(metadata) {
    super(metadata.rid);
    this.currentVersion = metadata.currentVersion;
    this.version = metadata.version;
    this.date = metadata.date;
    this.body = metadata.body;
    this.rawJson = metadata.rawJson;
  }

  /** Downloads and verifies the package; onEvent sees Started, Progress and Finished. */
  download(onEvent, options) {
    return withChannel(onEvent, async (channel) => {
      const rid = await invoke('plugin:updater|download', downloadArgs(this.rid, channel, options));
      return new DownloadedUpdate(rid);
    });
  }

  /** Installs a downloaded package; the new version runs from the next start. */
  async install(downloaded) {
    await invoke('plugin:updater|install', { updateRid: this.rid, bytesRid: downloaded.rid });
    downloaded.markClosed();
  }

  downloadAndInstall(onEvent, options) {
    return withChannel(onEvent, async (channel) => {
      await invoke('plugin:updater|download_and_install', downloadArgs(this.rid, channel, options));
    });
  }
}

/** The self-update, driven by the page. */
export const updater = Object.freeze({
  /** Resolves to the release found, or null when the running version is current. */
  async check(options = {}) {
    const args = { ...options };
    if (options.headers !== undefined) args.headers = headerPairs(options.headers);
    const metadata = await invoke('plugin:updater|check', args);
    return metadata === null ? null : new Update(metadata);
  },
});

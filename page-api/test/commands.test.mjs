// The package against its description (commands.json): every described
// function exists, reaches its command with the documented argument names,
// and the generated files are those the description gives.
import assert from 'node:assert/strict';
import { afterEach, describe, it } from 'node:test';

import * as api from '../index.js';
import { commandsOf, loadDescription, outputs } from '../scripts/generate.mjs';
import { fakeShell, install, uninstall } from './fake_shell.mjs';
import fs from 'node:fs';

afterEach(uninstall);

const description = loadDescription();
const commands = commandsOf(description);

// One use of every function of the package, by the command it must reach.
const menuItem = (Kind, rid = 1) => new Kind(rid, 'x');
const update = () => new api.Update({ rid: 1, currentVersion: '0.1.0', version: '0.2.0', date: null, body: null, rawJson: {} });
const uses = {
  'plugin:window|title': () => api.shellWindow.title(),
  'plugin:window|inner_size': () => api.shellWindow.innerSize('main'),
  'plugin:window|outer_size': () => api.shellWindow.outerSize(),
  'plugin:window|inner_position': () => api.shellWindow.innerPosition(),
  'plugin:window|outer_position': () => api.shellWindow.outerPosition(),
  'plugin:window|scale_factor': () => api.shellWindow.scaleFactor(),
  'plugin:window|theme': () => api.shellWindow.theme(),
  'plugin:window|is_fullscreen': () => api.shellWindow.isFullscreen(),
  'plugin:window|is_minimized': () => api.shellWindow.isMinimized(),
  'plugin:window|is_maximized': () => api.shellWindow.isMaximized(),
  'plugin:window|is_focused': () => api.shellWindow.isFocused(),
  'plugin:window|is_decorated': () => api.shellWindow.isDecorated(),
  'plugin:window|is_resizable': () => api.shellWindow.isResizable(),
  'plugin:window|is_enabled': () => api.shellWindow.isEnabled(),
  'plugin:window|is_maximizable': () => api.shellWindow.isMaximizable(),
  'plugin:window|is_minimizable': () => api.shellWindow.isMinimizable(),
  'plugin:window|is_closable': () => api.shellWindow.isClosable(),
  'plugin:window|is_visible': () => api.shellWindow.isVisible(),
  'plugin:window|is_always_on_top': () => api.shellWindow.isAlwaysOnTop(),
  'plugin:window|current_monitor': () => api.shellWindow.currentMonitor(),
  'plugin:window|primary_monitor': () => api.shellWindow.primaryMonitor(),
  'plugin:window|available_monitors': () => api.shellWindow.availableMonitors(),
  'plugin:window|monitor_from_point': () => api.shellWindow.monitorFromPoint(10, 20, 'main'),
  'plugin:window|cursor_position': () => api.shellWindow.cursorPosition(),
  'plugin:window|get_all_windows': () => api.shellWindow.getAllWindows(),
  'plugin:window|internal_toggle_maximize': () => api.shellWindow.toggleMaximize(),
  'plugin:webview|get_all_webviews': () => api.shellWebview.getAllWebviews(),
  'plugin:webview|webview_position': () => api.shellWebview.position('main'),
  'plugin:webview|webview_size': () => api.shellWebview.size(),
  'plugin:app|name': () => api.app.name(),
  'plugin:app|version': () => api.app.version(),
  'plugin:app|identifier': () => api.app.identifier(),
  'plugin:app|shell_version': () => api.app.shellVersion(),
  'plugin:app|bundle_type': () => api.app.bundleType(),
  'plugin:app|supports_multiple_windows': () => api.app.supportsMultipleWindows(),
  'plugin:path|join': () => api.path.join('a', 'b'),
  'plugin:path|normalize': () => api.path.normalize('a/../b'),
  'plugin:path|resolve': () => api.path.resolve('/x', 'y'),
  'plugin:path|dirname': () => api.path.dirname('/a/b'),
  'plugin:path|extname': () => api.path.extname('a.txt'),
  'plugin:path|basename': () => api.path.basename('a.txt', '.txt'),
  'plugin:path|is_absolute': () => api.path.isAbsolute('/a'),
  'plugin:path|resolve_directory': () => api.path.resolveDirectory(api.BaseDirectory.Home, 'notes.txt'),
  'plugin:resources|close': () => api.resources.close(4),
  'plugin:image|new': () => api.Image.new([0, 0, 0, 0], 1, 1),
  'plugin:image|rgba': () => new api.Image(1).rgba(),
  'plugin:image|size': () => new api.Image(1).size(),
  'plugin:image|from_bytes': () => api.Image.fromBytes([1, 2]),
  'plugin:image|from_path': () => api.Image.fromPath('/a.png'),
  'plugin:menu|new': () => api.Menu.new({ items: [] }),
  'plugin:menu|create_default': () => api.Menu.createDefault(),
  'plugin:menu|get': () => menuItem(api.Menu).get('quit'),
  'plugin:menu|items': () => menuItem(api.Submenu).items(),
  'plugin:menu|append': () => menuItem(api.Menu).append([{ text: 'a' }]),
  'plugin:menu|prepend': () => menuItem(api.Menu).prepend({ item: 'Separator' }),
  'plugin:menu|insert': () => menuItem(api.Menu).insert([{ text: 'a' }], 1),
  'plugin:menu|remove': () => menuItem(api.Menu).remove(menuItem(api.MenuItem, 2)),
  'plugin:menu|remove_at': () => menuItem(api.Menu).removeAt(0),
  'plugin:menu|text': () => menuItem(api.MenuItem).text(),
  'plugin:menu|set_text': () => menuItem(api.Submenu).setText('t'),
  'plugin:menu|is_enabled': () => menuItem(api.MenuItem).isEnabled(),
  'plugin:menu|set_enabled': () => menuItem(api.MenuItem).setEnabled(false),
  'plugin:menu|is_checked': () => menuItem(api.CheckMenuItem).isChecked(),
  'plugin:menu|set_checked': () => menuItem(api.CheckMenuItem).setChecked(true),
  'plugin:menu|set_accelerator': () => menuItem(api.MenuItem).setAccelerator('CmdOrCtrl+K'),
  'plugin:menu|set_icon': () => menuItem(api.IconMenuItem).setIcon('Info'),
  'plugin:menu|set_as_app_menu': () => menuItem(api.Menu).setAsAppMenu(),
  'plugin:menu|set_as_window_menu': () => menuItem(api.Menu).setAsWindowMenu('main'),
  'plugin:menu|set_as_help_menu_for_nsapp': () => menuItem(api.Submenu).setAsHelpMenu(),
  'plugin:menu|set_as_windows_menu_for_nsapp': () => menuItem(api.Submenu).setAsWindowsMenu(),
  'plugin:menu|popup': () => menuItem(api.Menu).popup({ x: 1, y: 2 }, 'main'),
  'plugin:event|listen': () => api.listen('e', () => {}),
  'plugin:event|unlisten': () => api.listen('e', () => {}).then((unlisten) => unlisten()),
  'plugin:event|emit': () => api.emit('e', 1),
  'plugin:event|emit_to': () => api.emitTo('main', 'e', 1),
  'plugin:updater|check': () => api.updater.check({ timeout: 1000, target: 'linux-x86_64' }),
  'plugin:updater|download': () => update().download(() => {}, { headers: [['A', 'b']], timeout: 5 }),
  'plugin:updater|install': () => update().install(new api.DownloadedUpdate(2)),
  'plugin:updater|download_and_install': () => update().downloadAndInstall(() => {}),
};

// Answers of the right shape where the package reads them.
const answers = {
  'plugin:menu|new': () => [1, 'x'],
  'plugin:menu|create_default': () => [1, 'x'],
  'plugin:menu|items': () => [],
  'plugin:image|rgba': () => [],
  'plugin:updater|check': () => null,
};

function resolveCall(path) {
  const [owner, member] = path.split(/[.#]/);
  const value = api[owner];
  if (member === undefined) return value;
  return path.includes('#') ? value?.prototype?.[member] : value?.[member];
}

describe('the package and its description', () => {
  it('every described function exists', () => {
    for (const command of commands.filter((c) => c.call)) {
      assert.equal(typeof resolveCall(command.call), 'function', `${command.call} (${command.key})`);
    }
  });

  it('every function reaches its command with the documented argument names', async () => {
    const described = commands.filter((c) => c.call).map((c) => c.key).sort();
    assert.deepEqual(Object.keys(uses).sort(), described, 'one use per described command');
    for (const command of commands.filter((c) => c.call)) {
      const shell = install(fakeShell(
        Object.fromEntries(commands.map((c) => [c.key, answers[c.key] ?? (() => null)])),
      ));
      await uses[command.key]();
      const sent = shell.calls.find((call) => call.cmd === command.key);
      assert.ok(sent, `${command.call} did not send ${command.key}: ${shell.calls.map((c) => c.cmd)}`);
      const names = command.args.map((a) => a.name);
      const required = command.args.filter((a) => !a.optional).map((a) => a.name);
      for (const key of Object.keys(sent.args)) assert.ok(names.includes(key), `${command.key} sent undocumented ${key}`);
      for (const key of required) assert.ok(key in sent.args, `${command.key} did not send ${key}`);
    }
  });

  it('commands without a function say what the shell answers instead', () => {
    for (const command of commands.filter((c) => !c.call)) {
      assert.match(command.unavailable ?? '', /not found$/, command.key);
      assert.equal(command.result, 'never', command.key);
    }
  });

  it('COMMANDS.md, commands.d.ts and errors.js are up to date', () => {
    for (const [name, text] of Object.entries(outputs(description))) {
      const committed = fs.readFileSync(new URL('../' + name, import.meta.url), 'utf8');
      assert.ok(committed === text, `${name} is out of date: run npm run generate`);
    }
  });

  it('every type a command or event names is explained in the reference', () => {
    const used = new Set();
    const words = (text) => text.replace(/'[^']*'/g, '').match(/\b[A-Z][A-Za-z]+\b/g) ?? [];
    for (const command of commands) for (const text of [command.result, ...command.args.map((a) => a.type)]) words(text).forEach((w) => used.add(w));
    for (const event of description.events) words(event.payload).forEach((w) => used.add(w));
    for (const name of used) assert.ok(name in description.types, name);
  });

  it('every error code named by a command is described, and each pattern matches its own text', () => {
    const codes = new Map(description.errors.map((e) => [e.code, e]));
    for (const command of commands) for (const code of command.errors) assert.ok(codes.has(code), `${command.key}: ${code}`);
    const fixed = description.errors.filter((e) => !/[<[(]/.test(e.text));
    assert.ok(fixed.length > 10);
    for (const error of fixed) {
      assert.equal(new api.ShellError(error.text).code, error.code, error.text);
    }
  });
});

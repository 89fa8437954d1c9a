// The demo hosted application: every page-API family in use, and the update
// driven from the page. It tells its server what happened (/demo/activity),
// which prints it in the terminal that runs the demo.
import {
  app, BaseDirectory, CheckMenuItem, emit, IconMenuItem, Image, isShell, listen, Menu, MenuItem, path,
  PredefinedMenuItem, ShellError, shellWebview, shellWindow, Submenu, updater,
} from '/page-api/index.js';

const $ = (id) => document.getElementById(id);
const describe = (error) => (error instanceof ShellError && error.code ? `${error.message} [${error.code}]` : String(error.message ?? error));

// Reported once the frame showing it has been drawn.
async function activity(event, data = {}) {
  await new Promise((drawn) => requestAnimationFrame(() => requestAnimationFrame(drawn)));
  const query = new URLSearchParams({ event, data: JSON.stringify(data) });
  return fetch('/demo/activity?' + query).catch(() => {});
}

function fillTable(table, rows) {
  table.replaceChildren(...rows.map(([name, value, failed]) => {
    const row = document.createElement('tr');
    const label = document.createElement('td');
    label.textContent = name;
    const cell = document.createElement('td');
    const code = document.createElement('code');
    code.textContent = value;
    if (failed) code.className = 'error';
    cell.append(code);
    row.append(label, cell);
    return row;
  }));
}

// Runs each call; a failure shows its message in place of the value.
async function settle(entries) {
  return Promise.all(entries.map(async ([name, call, show = JSON.stringify]) => {
    try {
      return [name, show(await call())];
    } catch (error) {
      return [name, describe(error), true];
    }
  }));
}

// ---------------------------------------------------------------- identity

let runningVersion = '';

async function showIdentity() {
  const badge = $('shell-badge');
  badge.textContent = isShell() ? 'in the shell' : 'plain browser';
  badge.classList.toggle('off', !isShell());
  try {
    const [name, version] = await Promise.all([app.name(), app.version()]);
    $('identity').textContent = `${name} ${version}`;
    $('running-version').textContent = runningVersion = version;
    return version;
  } catch (error) {
    $('identity').textContent = describe(error);
    return null;
  }
}

// ---------------------------------------------------------------- window

const text = (value) => (typeof value === 'string' ? value : JSON.stringify(value));
const size = ({ width, height }) => `${width} × ${height}`;
const point = ({ x, y }) => `${x}, ${y}`;

async function showWindow() {
  const rows = await settle([
    ['title', () => shellWindow.title(), text],
    ['inner size', () => shellWindow.innerSize(), size],
    ['outer size', () => shellWindow.outerSize(), size],
    ['inner position', () => shellWindow.innerPosition(), point],
    ['outer position', () => shellWindow.outerPosition(), point],
    ['web view', async () => `${point(await shellWebview.position())}, ${size(await shellWebview.size())}`, text],
    ['scale factor', () => shellWindow.scaleFactor(), text],
    ['theme', () => shellWindow.theme(), text],
    ['full screen', () => shellWindow.isFullscreen(), text],
    ['always on top', () => shellWindow.isAlwaysOnTop(), text],
    ['maximized', () => shellWindow.isMaximized(), text],
    ['focused', () => shellWindow.isFocused(), text],
    ['monitor', async () => {
      const monitor = await shellWindow.currentMonitor();
      return monitor ? `${monitor.name ?? 'unnamed'}: ${size(monitor.size)} at ${point(monitor.position)}` : 'none';
    }, text],
  ]);
  fillTable($('window-facts'), rows);
  return rows;
}

// ---------------------------------------------------------------- events

function log(line) {
  const item = document.createElement('li');
  item.textContent = `${new Date().toLocaleTimeString()}  ${line}`;
  $('event-log').prepend(item);
}

let refreshPending = null;
function refreshWindowSoon() {
  clearTimeout(refreshPending);
  refreshPending = setTimeout(showWindow, 150);
}

async function listenToEvents() {
  const zone = $('drop-zone');
  const handlers = {
    'shell://resize': ({ payload }) => (log(`resize ${size(payload)}`), refreshWindowSoon()),
    'shell://move': ({ payload }) => (log(`move ${point(payload)}`), refreshWindowSoon()),
    'shell://focus': () => (log('focus'), refreshWindowSoon()),
    'shell://blur': () => (log('blur'), refreshWindowSoon()),
    'shell://theme-changed': ({ payload }) => (log(`theme ${payload}`), refreshWindowSoon()),
    'shell://scale-change': ({ payload }) => log(`scale ${payload.scaleFactor}`),
    'shell://drag-enter': ({ payload }) => {
      zone.classList.add('over');
      log(`drag enter: ${payload.paths.length} file(s) at ${point(payload.position)}`);
    },
    'shell://drag-over': () => zone.classList.add('over'),
    'shell://drag-leave': () => (zone.classList.remove('over'), log('drag leave')),
    'shell://drag-drop': ({ payload }) => {
      zone.classList.remove('over');
      zone.textContent = payload.paths.join('\n');
      log(`drop: ${payload.paths.join(', ')}`);
      activity('drop', { paths: payload.paths });
    },
    'demo:ping': ({ payload }) => log(`demo:ping ${JSON.stringify(payload)}`),
  };
  const names = Object.keys(handlers);
  await Promise.all(names.map((name) => listen(name, handlers[name])));
  log(`listening for ${names.length} events`);
  let pings = 0;
  $('emit-ping').onclick = () => emit('demo:ping', { n: ++pings }).catch((error) => log(describe(error)));
  $('clear-log').onclick = () => $('event-log').replaceChildren();
  return names.length;
}

// ---------------------------------------------------------------- images

let demoIcon = null;

async function showImages() {
  const canvas = $('image-source');
  const context = canvas.getContext('2d');
  const gradient = context.createLinearGradient(0, 0, 32, 32);
  gradient.addColorStop(0, '#3366cc');
  gradient.addColorStop(1, '#f5a623');
  context.fillStyle = gradient;
  context.fillRect(0, 0, 32, 32);
  context.fillStyle = 'white';
  context.beginPath();
  context.arc(16, 16, 7, 0, 2 * Math.PI);
  context.fill();
  try {
    demoIcon = await Image.fromImageData(context.getImageData(0, 0, 32, 32));
    const [{ width, height }, pixels] = await Promise.all([demoIcon.size(), demoIcon.rgba()]);
    const back = $('image-back').getContext('2d');
    back.putImageData(new ImageData(new Uint8ClampedArray(pixels), width, height), 0, 0);
    $('image-status').textContent = `image ${demoIcon.rid}: ${width} × ${height}, ${pixels.length} bytes; it is the icon of a menu item`;
    return { width, height, bytes: pixels.length };
  } catch (error) {
    $('image-status').textContent = describe(error);
    $('image-status').className = 'error';
    return { error: describe(error) };
  }
}

// ---------------------------------------------------------------- menus

let compact = false;

async function installMenu() {
  const status = $('menu-status');
  const clicked = (id) => (log(`menu: ${id}`), activity('menu', { id }));
  const compactItem = await CheckMenuItem.new({
    id: 'compact', text: 'Compact mode', checked: compact,
    action: async () => {
      compact = await compactItem.isChecked();
      $('compact-state').textContent = compact ? 'on' : 'off';
      document.body.style.fontSize = compact ? '12px' : '';
      clicked('compact');
    },
  });
  const items = [
    { id: 'hello', text: 'Say hello', accelerator: 'CmdOrCtrl+Shift+H', action: clicked },
    compactItem,
    { item: 'Separator' },
    { item: 'Fullscreen' },
    { item: 'Quit' },
  ];
  if (demoIcon) items.splice(2, 0, await IconMenuItem.new({ id: 'icon', text: 'Drawn by the page', icon: demoIcon, action: clicked }));
  const demo = await Submenu.new({ text: 'Demo', items });
  const help = await Submenu.new({
    text: 'Help',
    items: [await PredefinedMenuItem.new({ item: { About: { name: 'Plyx demo', version: runningVersion } } })],
  });
  const menu = await Menu.new({ items: [demo, await Submenu.new({ text: 'Edit', items: [{ item: 'Copy' }, { item: 'Paste' }, { item: 'SelectAll' }] }), help] });
  await menu.setAsAppMenu();
  status.textContent = 'The menu bar is the page\'s now: try Demo › Say hello (Ctrl+Shift+H).';
  activity('menu-installed');
}

async function setUpMenus() {
  $('install-menu').onclick = () => installMenu().catch((error) => ($('menu-status').textContent = describe(error)));
  $('restore-menu').onclick = async () => {
    try {
      await (await Menu.createDefault()).setAsAppMenu();
      $('menu-status').textContent = 'The standard menu is back.';
    } catch (error) {
      $('menu-status').textContent = describe(error);
    }
  };
  const context = await Menu.new({
    items: [
      { id: 'refresh', text: 'Refresh the window facts', action: (id) => (showWindow(), activity('context-menu', { id })) },
      { id: 'maximize', text: 'Maximize / restore', action: () => shellWindow.toggleMaximize() },
      { item: 'Separator' },
      { id: 'ping', text: 'Emit demo:ping', action: () => emit('demo:ping', { from: 'context menu' }) },
    ],
  });
  $('install-menu').closest('.card').addEventListener('contextmenu', (event) => {
    event.preventDefault();
    context.popup({ x: event.clientX, y: event.clientY }).catch((error) => log(describe(error)));
  });
}

// ---------------------------------------------------------------- paths

async function showPaths() {
  const folders = ['Home', 'Document', 'Download', 'Picture', 'AppData', 'AppCache', 'AppLog', 'Temp', 'Runtime'];
  const rows = await settle([
    ...folders.map((name) => [`${name} folder`, () => path.resolveDirectory(BaseDirectory[name]), text]),
    ['join("a", "b/", "../c")', () => path.join('a', 'b/', '../c'), text],
    ['normalize("a/b/../c/")', () => path.normalize('a/b/../c/'), text],
    ['basename("notes.tar.gz", ".gz")', () => path.basename('notes.tar.gz', '.gz'), text],
    ['extname("archive.tar.gz")', () => path.extname('archive.tar.gz'), text],
    ['dirname("/")', () => path.dirname('/'), text],
  ]);
  fillTable($('path-facts'), rows);
  return rows;
}

// ---------------------------------------------------------------- updates

const megabytes = (bytes) => `${(bytes / 1048576).toFixed(1)} MB`;

// Where a button is, in the window's own coordinates (the web view sits below the menu bar).
async function buttonPlace(button) {
  const rect = button.getBoundingClientRect();
  const origin = await shellWebview.position().catch(() => ({ x: 0, y: 0 }));
  return { x: Math.round(origin.x + rect.left + rect.width / 2), y: Math.round(origin.y + rect.top + rect.height / 2) };
}

function setUpUpdates() {
  const status = $('update-status');
  const check = $('check-button');
  const install = $('install-button');
  let found = null;

  check.onclick = async () => {
    check.disabled = true;
    status.textContent = 'Checking for updates…';
    try {
      // The demo server offers its release to this button only: the shell's own
      // start-up check would otherwise install it silently before you look.
      found = await updater.check({ headers: { 'X-Plyx-Demo': 'page' } });
      if (found === null) {
        status.innerHTML = `<span class="done">Plyx ${runningVersion} is the latest version.</span>`;
        activity('update-none');
        return;
      }
      status.textContent = `You have ${found.currentVersion}.`;
      $('offer-version').textContent = found.version;
      $('offer-state').textContent = 'is available';
      $('offer-date').textContent = found.date ? `(released ${new Date(found.date).toLocaleDateString()})` : '';
      $('offer-notes').textContent = found.body ?? 'No release notes.';
      $('update-offer').hidden = false;
      install.hidden = false;
      activity('update-found', { version: found.version, notes: found.body, install: await buttonPlace(install) });
    } catch (error) {
      status.innerHTML = '';
      status.append(Object.assign(document.createElement('span'), { className: 'error', textContent: describe(error) }));
      activity('update-error', { message: describe(error) });
    } finally {
      check.disabled = false;
    }
  };

  install.onclick = async () => {
    install.disabled = check.disabled = true;
    const bar = $('progress-bar');
    const progressText = $('progress-text');
    $('update-progress').hidden = false;
    let total = null;
    let received = 0;
    let reported = false;
    status.textContent = `Downloading Plyx ${found.version}…`;
    try {
      const downloaded = await found.download((event) => {
        if (event.event === 'Started') total = event.data.contentLength;
        if (event.event === 'Progress') received += event.data.chunkLength;
        if (event.event === 'Finished') status.textContent = 'Verifying the signature…';
        if (total) bar.value = received / total;
        else bar.removeAttribute('value');
        progressText.textContent = total ? `${megabytes(received)} of ${megabytes(total)}` : megabytes(received);
        if (!reported && total && received / total >= 0.3) {
          reported = true;
          activity('update-progress', { received, total });
        }
      });
      status.textContent = `Installing Plyx ${found.version}…`;
      await found.install(downloaded);
      bar.value = 1;
      status.innerHTML = '';
      status.append(Object.assign(document.createElement('span'), {
        className: 'done',
        textContent: `Plyx ${found.version} is installed. Restart Plyx to run the new version (Plyx › Quit; the demo script starts it again).`,
      }));
      install.hidden = true;
      $('offer-state').textContent = 'is installed';
      await found.close();
      activity('update-installed', { version: found.version, bytes: received });
    } catch (error) {
      status.innerHTML = '';
      status.append(Object.assign(document.createElement('span'), { className: 'error', textContent: describe(error) }));
      install.disabled = false;
      activity('update-error', { message: describe(error) });
    } finally {
      check.disabled = false;
    }
  };
}

// ---------------------------------------------------------------- start

async function start() {
  $('refresh-window').onclick = () => showWindow();
  $('toggle-maximize').onclick = () => shellWindow.toggleMaximize().catch((error) => log(describe(error)));
  setUpUpdates();
  const version = await showIdentity();
  if (!isShell()) {
    $('update-status').textContent = 'Open this page in the Plyx shell: here every call answers "not running inside the Plyx desktop shell".';
  }
  const [windowRows, listening, image, pathRows] = await Promise.all([
    showWindow(), listenToEvents().catch((error) => (log(describe(error)), 0)), showImages(), showPaths(), setUpMenus().catch((error) => log(describe(error))),
  ]);
  const failed = (rows) => rows.filter((row) => row[2]).map((row) => `${row[0]}: ${row[1]}`);
  activity('ready', {
    version,
    shell: isShell(),
    listening,
    image,
    windowFailures: failed(windowRows),
    pathFailures: failed(pathRows),
    check: isShell() ? await buttonPlace($('check-button')) : null,
    installMenu: isShell() ? await buttonPlace($('install-menu')) : null,
    menusCard: isShell() ? await buttonPlace($('menu-status')) : null,
    webview: isShell() ? await shellWebview.position() : null,
  });
}

start();

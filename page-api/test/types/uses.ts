// Typical uses of the page API; the lines marked @ts-expect-error must not compile.
import {
  app, BaseDirectory, Channel, CheckMenuItem, emit, emitTo, Image, invoke, isShell, listen, Menu, MenuItem, once,
  path, PredefinedMenuItem, shellWebview, shellWindow, ShellError, Submenu, updater,
} from '../../index.js';
import type { CommandName, PhysicalSize, ShellEvent, UnlistenFn, UpdateDownloadEvent } from '../../index.js';

declare function expectType<T>(value: T): void;

export async function uses(): Promise<void> {
  // Typed invoke: arguments and result from the command map.
  const size = await invoke('plugin:window|inner_size');
  expectType<PhysicalSize>(size);
  expectType<string>(await invoke('plugin:path|join', { paths: ['a', 'b'] }));
  expectType<number>(await invoke('plugin:image|new', { rgba: [0, 0, 0, 0], width: 1, height: 1 }));
  // @ts-expect-error join needs its paths
  await invoke('plugin:path|join');
  // @ts-expect-error paths is an array of strings
  await invoke('plugin:path|join', { paths: 'a' });
  // @ts-expect-error the result of inner_size is not a string
  expectType<string>(await invoke('plugin:window|inner_size'));
  // Any other command: the caller types the result.
  const custom = await invoke<{ n: number }>('plugin:echo|echo', { n: 1 });
  expectType<number>(custom.n);
  // @ts-expect-error without an explicit result type, a granted command's arguments are checked
  await invoke('plugin:app|name', { anything: 1 });
  const name: CommandName = 'plugin:updater|download_and_install';
  // @ts-expect-error not a granted command
  const notGranted: CommandName = 'plugin:window|set_title';

  // Families.
  expectType<boolean>(await shellWindow.isFullscreen());
  expectType<boolean>(await shellWindow.isAlwaysOnTop('main'));
  const monitor = await shellWindow.currentMonitor();
  if (monitor) expectType<number>(monitor.workArea.size.width);
  // @ts-expect-error the page cannot change the window
  shellWindow.setFullscreen(true);
  // @ts-expect-error monitorFromPoint takes numbers
  shellWindow.monitorFromPoint('1', 2);
  expectType<{ x: number; y: number }>(await shellWebview.position());
  expectType<'app' | 'deb' | 'rpm' | 'appimage' | 'msi' | 'nsis'>(await app.bundleType());
  expectType<string>(await path.resolveDirectory(BaseDirectory.Home, 'notes.txt'));
  // @ts-expect-error not a folder code
  await path.resolveDirectory(99);

  // Events: shell:// payloads are typed, others are unknown unless said.
  const unlisten: UnlistenFn = await listen('shell://resize', (event) => {
    expectType<number>(event.payload.width);
    expectType<number>(event.id);
  });
  await unlisten();
  await listen('shell://drag-drop', (event) => expectType<string[]>(event.payload.paths));
  await listen('shell://theme-changed', (event) => expectType<'light' | 'dark'>(event.payload));
  await listen('shell://drag-over', (event) => {
    // @ts-expect-error drag-over carries no paths
    event.payload.paths;
  });
  await listen('chat:message', (event: ShellEvent<unknown>) => event.payload);
  await listen<'chat:message', { text: string }>('chat:message', (event) => expectType<string>(event.payload.text));
  await once('shell://close-requested', () => {}, { target: { kind: 'Window', label: 'main' } });
  // @ts-expect-error a Window target needs a label
  await listen('x', () => {}, { target: { kind: 'Window' } });
  await emit('chat:message', { text: 'hi' });
  await emitTo('main', 'chat:message');
  await emitTo({ kind: 'App' }, 'x', 1);

  // Channels.
  const channel = new Channel<number>((n) => expectType<number>(n));
  // @ts-expect-error the handler gets numbers
  channel.onmessage = (text: string) => text;
  channel.close();

  // Resources.
  const image = await Image.new(new Uint8Array(4), 1, 1);
  expectType<Uint8Array>(await image.rgba());
  await image.close();
  const quit = await MenuItem.new({ id: 'quit', text: 'Quit', accelerator: 'CmdOrCtrl+Q', action: (id) => expectType<string>(id) });
  const dark = await CheckMenuItem.new({ text: 'Dark', checked: false });
  expectType<boolean>(await dark.isChecked());
  const file = await Submenu.new({ text: 'File', items: [quit, dark, { item: 'Separator' }, { text: 'Icon', icon: image }] });
  const menu = await Menu.new({ items: [file, { text: 'Help', items: [{ text: 'About', action: () => {} }] }] });
  expectType<Menu | null>(await menu.setAsAppMenu());
  await menu.popup({ x: 10, y: 20 });
  await (await PredefinedMenuItem.new({ item: { About: { name: 'Plyx', version: '0.1.0' } } })).close();
  // @ts-expect-error a check item needs its state
  await CheckMenuItem.new({ text: 'x' });
  // @ts-expect-error plain items have no checked state
  await quit.isChecked();
  // @ts-expect-error menus have no text
  await menu.text();

  // Updates.
  const update = await updater.check({ headers: { 'X-Channel': 'beta' }, timeout: 30000 });
  if (update) {
    expectType<string>(update.version);
    expectType<string | null>(update.body);
    await update.downloadAndInstall((event: UpdateDownloadEvent) => {
      if (event.event === 'Progress') expectType<number>(event.data.chunkLength);
      if (event.event === 'Started') expectType<number | null>(event.data.contentLength);
      // @ts-expect-error Finished carries no data
      if (event.event === 'Finished') event.data;
    });
    const downloaded = await update.download();
    await update.install(downloaded);
    // @ts-expect-error install takes a downloaded package, not an update
    await update.install(update);
  }

  // Errors and the plain browser.
  try {
    await app.name();
  } catch (e) {
    if (e instanceof ShellError) expectType<string | undefined>(e.code);
  }
  expectType<boolean>(isShell());
  void name;
  void notGranted;
}

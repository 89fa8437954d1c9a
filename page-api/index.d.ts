// Types of the page API (index.js). The command map and event payloads come
// from commands.d.ts, generated from the same description as COMMANDS.md.
import type { CommandMap, CommandName, ErrorCode, ShellEventMap } from './commands.js';
import type {
  BaseDirectory as BaseDirectoryCode, BundleType, ImageSize, ItemReference, ListenerTarget, MenuIcon,
  MenuPosition, Monitor, PhysicalPosition, PhysicalSize, PointerPosition, PredefinedItem, Theme,
  UpdateDownloadEvent, UpdateMetadata, WebviewReference,
} from './types.js';

export type * from './types.js';
export type { CommandMap, CommandName, ErrorCode, ShellEventMap } from './commands.js';

// ---------------------------------------------------------------- calls and errors

export interface InvokeOptions {
  /** Extra request headers of the call (the bridge's own four cannot be replaced). */
  headers?: Record<string, string> | [string, string][] | Headers;
}
export type InvokeArgs = Record<string, unknown> | unknown[] | ArrayBuffer | Uint8Array;

type ArgsOf<K extends CommandName> = CommandMap[K]['args'];
type InvokeRest<K extends CommandName> = {} extends ArgsOf<K>
  ? [args?: ArgsOf<K>, options?: InvokeOptions]
  : [args: ArgsOf<K>, options?: InvokeOptions];

/** Calls a granted command by its key: arguments and result are typed. */
export declare function invoke<K extends CommandName>(cmd: K, ...rest: InvokeRest<K>): Promise<CommandMap[K]['result']>;
/**
 * Calls any other command (a family of the hosted app's own shell build, say); the result is yours to type.
 * With an explicit result type the command is not looked up, so its arguments are not checked either.
 */
export declare function invoke<T = unknown, C extends string = string>(
  cmd: C extends CommandName ? never : C, args?: InvokeArgs, options?: InvokeOptions): Promise<T>;

/** True when the page runs inside the desktop shell. */
export declare function isShell(): boolean;

/** The shell versions this package was made for (package.json's shellVersions), a semver range. */
export declare const SHELL_VERSIONS: string;
/** Whether a version is in a semver range (comparators joined by spaces, alternatives by ||). */
export declare function versionInRange(version: string, range: string): boolean;

/** The package's own codes: every call rejects with unsupported-shell-version when the shell's version is outside SHELL_VERSIONS. */
export type PackageErrorCode = 'unsupported-shell-version';

/** Every rejection of this package. */
export declare class ShellError extends Error {
  constructor(message: string, details?: { command?: string; code?: ErrorCode | PackageErrorCode; cause?: unknown });
  readonly name: 'ShellError';
  /** The command key of the failed call. */
  readonly command: string | undefined;
  /** Set when the message is one of the shell's fixed texts (see COMMANDS.md) or the package's own. */
  readonly code: ErrorCode | PackageErrorCode | undefined;
  static from(reason: unknown, command?: string): ShellError;
}

// ---------------------------------------------------------------- channels

/** A stream of messages from a command, in sending order; ends at the shell's end marker. */
export declare class Channel<T = unknown> {
  constructor(onmessage?: (message: T) => void, onend?: () => void);
  /** The page callback id (null outside the shell). */
  readonly id: number | null;
  readonly closed: boolean;
  onmessage: ((message: T) => void) | undefined;
  onend: (() => void) | undefined;
  close(): void;
  __SHELL_TO_IPC_KEY__(): string;
  toJSON(): string;
}

// ---------------------------------------------------------------- events

export type EventName = keyof ShellEventMap | (string & {});
export type PayloadOf<E extends string> = E extends keyof ShellEventMap ? ShellEventMap[E] : unknown;
export interface ShellEvent<T> {
  event: string;
  payload: T;
  /** The id of the listener being called. */
  id: number;
}
export type EventCallback<T> = (event: ShellEvent<T>) => void;
/** Stops listening: the handler is not called again from the moment it is called. */
export type UnlistenFn = () => Promise<void>;
/** A ListenerTarget, or a label (any window or web view of that label). */
export type EventTarget = ListenerTarget | string;
export interface ListenOptions {
  /** Default: any. A Window or WebviewWindow target of the window's label holds shell://close-requested closes. */
  target?: EventTarget;
}

export declare function listen<E extends EventName, T = PayloadOf<E>>(
  event: E, handler: EventCallback<T>, options?: ListenOptions): Promise<UnlistenFn>;
export declare function once<E extends EventName, T = PayloadOf<E>>(
  event: E, handler: EventCallback<T>, options?: ListenOptions): Promise<UnlistenFn>;
export declare function emit(event: string, payload?: unknown): Promise<void>;
export declare function emitTo(target: EventTarget, event: string, payload?: unknown): Promise<void>;

// ---------------------------------------------------------------- window, web view, application, paths

export declare const shellWindow: {
  readonly title: (label?: string) => Promise<string>;
  readonly innerSize: (label?: string) => Promise<PhysicalSize>;
  readonly outerSize: (label?: string) => Promise<PhysicalSize>;
  readonly innerPosition: (label?: string) => Promise<PhysicalPosition>;
  readonly outerPosition: (label?: string) => Promise<PhysicalPosition>;
  readonly scaleFactor: (label?: string) => Promise<number>;
  readonly theme: (label?: string) => Promise<Theme>;
  readonly isFullscreen: (label?: string) => Promise<boolean>;
  readonly isMinimized: (label?: string) => Promise<boolean>;
  readonly isMaximized: (label?: string) => Promise<boolean>;
  readonly isFocused: (label?: string) => Promise<boolean>;
  readonly isDecorated: (label?: string) => Promise<boolean>;
  readonly isResizable: (label?: string) => Promise<boolean>;
  readonly isEnabled: (label?: string) => Promise<boolean>;
  readonly isMaximizable: (label?: string) => Promise<boolean>;
  readonly isMinimizable: (label?: string) => Promise<boolean>;
  readonly isClosable: (label?: string) => Promise<boolean>;
  readonly isVisible: (label?: string) => Promise<boolean>;
  readonly isAlwaysOnTop: (label?: string) => Promise<boolean>;
  readonly currentMonitor: (label?: string) => Promise<Monitor | null>;
  readonly primaryMonitor: (label?: string) => Promise<Monitor | null>;
  readonly availableMonitors: (label?: string) => Promise<Monitor[]>;
  readonly monitorFromPoint: (x: number, y: number, label?: string) => Promise<Monitor | null>;
  readonly cursorPosition: (label?: string) => Promise<PointerPosition>;
  readonly getAllWindows: () => Promise<string[]>;
  /** Maximizes or restores the window, as a double click on a drag region does. */
  readonly toggleMaximize: (label?: string) => Promise<null>;
};

export declare const shellWebview: {
  readonly getAllWebviews: () => Promise<WebviewReference[]>;
  readonly position: (label?: string) => Promise<PhysicalPosition>;
  readonly size: (label?: string) => Promise<PhysicalSize>;
};

export declare const app: {
  readonly name: () => Promise<string>;
  readonly version: () => Promise<string>;
  readonly identifier: () => Promise<string>;
  readonly shellVersion: () => Promise<string>;
  readonly bundleType: () => Promise<BundleType>;
  readonly supportsMultipleWindows: () => Promise<boolean>;
};

export declare const BaseDirectory: {
  readonly Audio: 1; readonly Cache: 2; readonly Config: 3; readonly Data: 4; readonly LocalData: 5;
  readonly Document: 6; readonly Download: 7; readonly Picture: 8; readonly Public: 9; readonly Video: 10;
  readonly Resource: 11; readonly Temp: 12; readonly AppConfig: 13; readonly AppData: 14; readonly AppLocalData: 15;
  readonly AppCache: 16; readonly AppLog: 17; readonly Desktop: 18; readonly Executable: 19; readonly Font: 20;
  readonly Home: 21; readonly Runtime: 22; readonly Template: 23;
};
export type BaseDirectory = BaseDirectoryCode;

export declare const path: {
  readonly join: (...paths: string[]) => Promise<string>;
  readonly normalize: (path: string) => Promise<string>;
  readonly resolve: (...paths: string[]) => Promise<string>;
  readonly dirname: (path: string) => Promise<string>;
  readonly extname: (path: string) => Promise<string>;
  readonly basename: (path: string, ext?: string) => Promise<string>;
  readonly isAbsolute: (path: string) => Promise<boolean>;
  readonly resolveDirectory: (directory: BaseDirectoryCode, path?: string) => Promise<string>;
};

// ---------------------------------------------------------------- resources

export declare const resources: {
  readonly close: (rid: number) => Promise<void>;
};

/** A native object the shell keeps for the page. */
export declare class Resource {
  constructor(rid: number);
  readonly rid: number;
  readonly closed: boolean;
  markClosed(): void;
  /** Releases it; later calls do nothing. */
  close(): Promise<void>;
}

export type RgbaBytes = Uint8Array | Uint8ClampedArray | ArrayBuffer | number[];

export declare class Image extends Resource {
  static new(rgba: RgbaBytes, width: number, height: number): Promise<Image>;
  static fromImageData(imageData: { data: RgbaBytes; width: number; height: number }): Promise<Image>;
  /** Always rejects: the shell decodes no image formats. */
  static fromBytes(bytes: RgbaBytes): Promise<never>;
  /** Always rejects: the shell decodes no image formats. */
  static fromPath(path: string): Promise<never>;
  rgba(): Promise<Uint8Array>;
  size(): Promise<ImageSize>;
  __SHELL_TO_IPC_KEY__(): number;
}

// ---------------------------------------------------------------- menus

/** Called with the item id when the user chooses the item. */
export type MenuAction = (id: string) => void;
export interface ItemOptions { id?: string; text: string; enabled?: boolean; accelerator?: string; action?: MenuAction }
export interface CheckItemOptions extends ItemOptions { checked: boolean }
export interface IconItemOptions extends ItemOptions { icon: MenuIcon }
export interface PredefinedItemOptions { item: PredefinedItem; text?: string }
export interface SubmenuOptions { id?: string; text: string; enabled?: boolean; icon?: MenuIcon; items?: MenuEntry[] }
export interface MenuOptions { id?: string; items?: MenuEntry[] }
/** An item in a menu's items: one made before, or a new one described here. */
export type MenuEntry =
  | MenuItemBase
  | ItemReference
  | PredefinedItemOptions
  | CheckItemOptions
  | IconItemOptions
  | (SubmenuOptions & { items: MenuEntry[] })
  | ItemOptions;

export declare class MenuItemBase extends Resource {
  constructor(rid: number, id: string | undefined);
  /** The item id (undefined for items obtained from items(), get() or removeAt()). */
  readonly id: string | undefined;
  readonly kind: ItemReference[1];
  __SHELL_TO_IPC_KEY__(): ItemReference;
}

interface Texted {
  text(): Promise<string>;
  setText(text: string): Promise<void>;
  isEnabled(): Promise<boolean>;
  setEnabled(enabled: boolean): Promise<void>;
}

export declare class MenuContainer extends MenuItemBase {
  append(items: MenuEntry | MenuEntry[]): Promise<void>;
  prepend(items: MenuEntry | MenuEntry[]): Promise<void>;
  insert(items: MenuEntry | MenuEntry[], position: number): Promise<void>;
  remove(item: MenuItemBase | ItemReference): Promise<void>;
  removeAt(position: number): Promise<MenuItemBase | null>;
  get(id: string): Promise<MenuItemBase | null>;
  items(): Promise<MenuItemBase[]>;
  /** Shows it as a context menu: at {x, y} in logical pixels of the window, or at the pointer. */
  popup(at?: { x: number; y: number } | MenuPosition, window?: string): Promise<void>;
}

export declare class Menu extends MenuContainer {
  static readonly kind: 'Menu';
  static new(options?: MenuOptions): Promise<Menu>;
  static createDefault(): Promise<Menu>;
  /** Installs it as the menu bar; resolves to the menu it replaced. */
  setAsAppMenu(): Promise<Menu | null>;
  setAsWindowMenu(window?: string): Promise<Menu | null>;
}

export declare class Submenu extends MenuContainer implements Texted {
  static readonly kind: 'Submenu';
  static new(options: SubmenuOptions): Promise<Submenu>;
  text(): Promise<string>;
  setText(text: string): Promise<void>;
  isEnabled(): Promise<boolean>;
  setEnabled(enabled: boolean): Promise<void>;
  setIcon(icon: MenuIcon | null): Promise<void>;
  setAsHelpMenu(): Promise<void>;
  setAsWindowsMenu(): Promise<void>;
}

export declare class MenuItem extends MenuItemBase implements Texted {
  static readonly kind: 'MenuItem';
  static new(options: ItemOptions): Promise<MenuItem>;
  text(): Promise<string>;
  setText(text: string): Promise<void>;
  isEnabled(): Promise<boolean>;
  setEnabled(enabled: boolean): Promise<void>;
  setAccelerator(accelerator: string | null): Promise<void>;
}

export declare class CheckMenuItem extends MenuItemBase implements Texted {
  static readonly kind: 'Check';
  static new(options: CheckItemOptions): Promise<CheckMenuItem>;
  text(): Promise<string>;
  setText(text: string): Promise<void>;
  isEnabled(): Promise<boolean>;
  setEnabled(enabled: boolean): Promise<void>;
  setAccelerator(accelerator: string | null): Promise<void>;
  isChecked(): Promise<boolean>;
  setChecked(checked: boolean): Promise<void>;
}

export declare class IconMenuItem extends MenuItemBase implements Texted {
  static readonly kind: 'Icon';
  static new(options: IconItemOptions): Promise<IconMenuItem>;
  text(): Promise<string>;
  setText(text: string): Promise<void>;
  isEnabled(): Promise<boolean>;
  setEnabled(enabled: boolean): Promise<void>;
  setAccelerator(accelerator: string | null): Promise<void>;
  setIcon(icon: MenuIcon | null): Promise<void>;
}

export declare class PredefinedMenuItem extends MenuItemBase {
  static readonly kind: 'Predefined';
  static new(options: PredefinedItemOptions): Promise<PredefinedMenuItem>;
  text(): Promise<string>;
  setText(text: string): Promise<void>;
}

// ---------------------------------------------------------------- updates

export type RequestHeaders = [string, string][] | Record<string, string> | Headers;
export interface CheckOptions {
  headers?: RequestHeaders;
  /** Time limit per request, milliseconds. */
  timeout?: number;
  proxy?: string;
  /** The platform key to look up instead of this system's. */
  target?: string;
  allowDowngrades?: boolean;
}
export interface DownloadOptions {
  /** Replace the check's headers for the download. */
  headers?: RequestHeaders;
  timeout?: number;
}

/** A downloaded, verified package; install() uses it up. */
export declare class DownloadedUpdate extends Resource {
  #private;
}

export declare class Update extends Resource implements Omit<UpdateMetadata, 'rid'> {
  constructor(metadata: UpdateMetadata);
  readonly currentVersion: string;
  readonly version: string;
  /** RFC 3339, or null when the release gives no date. */
  readonly date: string | null;
  /** Release notes, or null. */
  readonly body: string | null;
  readonly rawJson: unknown;
  /** Downloads and verifies the package; settles after every event has reached onEvent. */
  download(onEvent?: (event: UpdateDownloadEvent) => void, options?: DownloadOptions): Promise<DownloadedUpdate>;
  /** The new version runs from the next start; nothing restarts the application. */
  install(downloaded: DownloadedUpdate): Promise<void>;
  /** Downloads, verifies and installs; settles after every event has reached onEvent. */
  downloadAndInstall(onEvent?: (event: UpdateDownloadEvent) => void, options?: DownloadOptions): Promise<void>;
}

export declare const updater: {
  /** The release found, or null when the running version is current. */
  readonly check: (options?: CheckOptions) => Promise<Update | null>;
};

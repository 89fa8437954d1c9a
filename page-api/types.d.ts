// The shapes that cross the page bridge, as the shell reads and writes them.
// Sizes and positions are in physical pixels.

export interface PhysicalSize { width: number; height: number }
export interface PhysicalPosition { x: number; y: number }
export interface PointerPosition { x: number; y: number }
export interface Monitor {
  name: string | null;
  size: PhysicalSize;
  position: PhysicalPosition;
  workArea: { position: PhysicalPosition; size: PhysicalSize };
  scaleFactor: number;
}
export type Theme = 'light' | 'dark';
export interface WebviewReference { window_label: string; label: string }
export type BundleType = 'deb' | 'rpm' | 'appimage' | 'msi' | 'nsis' | 'app';

/** Code of a well-known folder for `path.resolveDirectory` (the package's BaseDirectory names them). */
export type BaseDirectory = 1 | 2 | 3 | 4 | 5 | 6 | 7 | 8 | 9 | 10 | 11 | 12 | 13 | 14 | 15 | 16 | 17 | 18 | 19 | 20 | 21 | 22 | 23;

export interface ImageSize { width: number; height: number }
/** An image where a command takes one: a resource id, or pixels given inline. */
export type ImageArgument = number | { rgba: number[] | Uint8Array; width: number; height: number } | { __SHELL_TO_IPC_KEY__(): number };

export type MenuItemKind = 'Menu' | 'Submenu' | 'MenuItem' | 'Check' | 'Icon' | 'Predefined';
/** [resource id, kind]: how the shell names a menu or item it keeps for the page. */
export type ItemReference = [number, MenuItemKind];
export type SystemImageName =
  | 'Add' | 'Advanced' | 'Bluetooth' | 'Bookmarks' | 'Caution' | 'ColorPanel' | 'ColumnView' | 'Computer'
  | 'EnterFullScreen' | 'Everyone' | 'ExitFullScreen' | 'FlowView' | 'Folder' | 'FolderBurnable' | 'FolderSmart'
  | 'FollowLinkFreestanding' | 'FontPanel' | 'GoLeft' | 'GoRight' | 'Home' | 'IChatTheater' | 'IconView' | 'Info'
  | 'InvalidDataFreestanding' | 'LeftFacingTriangle' | 'ListView' | 'LockLocked' | 'LockUnlocked' | 'MenuMixedState'
  | 'MenuOnState' | 'MobileMe' | 'MultipleDocuments' | 'Network' | 'Path' | 'PreferencesGeneral' | 'QuickLook'
  | 'RefreshFreestanding' | 'Refresh' | 'Remove' | 'RevealFreestanding' | 'RightFacingTriangle' | 'Share'
  | 'Slideshow' | 'SmartBadge' | 'StatusAvailable' | 'StatusNone' | 'StatusPartiallyAvailable' | 'StatusUnavailable'
  | 'StopProgressFreestanding' | 'StopProgress' | 'TrashEmpty' | 'TrashFull' | 'User' | 'UserAccounts' | 'UserGroup'
  | 'UserGuest';
export type MenuIcon = SystemImageName | ImageArgument;
export type PredefinedName =
  | 'Separator' | 'Copy' | 'Cut' | 'Paste' | 'SelectAll' | 'Undo' | 'Redo' | 'Minimize' | 'Maximize' | 'Fullscreen'
  | 'Hide' | 'HideOthers' | 'ShowAll' | 'CloseWindow' | 'Quit' | 'Services' | 'BringAllToFront';
export interface AboutMetadata {
  name?: string; version?: string; shortVersion?: string; authors?: string[]; comments?: string; copyright?: string;
  license?: string; website?: string; websiteLabel?: string; credits?: string; icon?: ImageArgument;
}
export type PredefinedItem = PredefinedName | { About: AboutMetadata | null };
/** Where a context menu opens, inside the window. */
export type MenuPosition = { Logical: { x: number; y: number } } | { Physical: { x: number; y: number } };

/** The `options` of `plugin:menu|new`, as the shell reads them. */
export interface MenuOptions {
  id?: string; text?: string; enabled?: boolean; checked?: boolean; accelerator?: string;
  item?: PredefinedItem; icon?: MenuIcon; items?: MenuItemEntry[];
}
/** A new item described inline, or an existing one by reference. */
export type MenuItemEntry = ItemReference | { __SHELL_TO_IPC_KEY__(): ItemReference } | MenuItemPayload;
export type MenuItemPayload =
  | { item: PredefinedItem; text?: string }
  | { text: string; checked: boolean; id?: string; enabled?: boolean; accelerator?: string; handler?: unknown }
  | { text: string; icon: MenuIcon; id?: string; enabled?: boolean; accelerator?: string; handler?: unknown }
  | { text: string; items: MenuItemEntry[]; id?: string; enabled?: boolean; icon?: MenuIcon }
  | { text: string; id?: string; enabled?: boolean; accelerator?: string; handler?: unknown };

/** Whom a listener listens for, or whom an emission is addressed to. */
export type ListenerTarget =
  | { kind: 'Any' }
  | { kind: 'App' }
  | { kind: 'AnyLabel' | 'Window' | 'Webview' | 'WebviewWindow'; label: string };

export interface UpdateMetadata {
  rid: number;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
  rawJson: unknown;
}
export type UpdateDownloadEvent =
  | { event: 'Started'; data: { contentLength: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

export interface ScaleChangePayload { scaleFactor: number; size: PhysicalSize }
export interface DragEnterPayload { paths: string[]; position: PointerPosition }
export interface DragOverPayload { position: PointerPosition }
export interface DragDropPayload { paths: string[]; position: PointerPosition }
export interface LabelPayload { label: string }

// Types of the fake shell (testing.js).
import type { CommandName } from './commands.js';

/** The version a fake shell reports unless told otherwise. */
export declare const DEFAULT_SHELL_VERSION: string;

/** Return (or throw) this from a handler to make the call reject with the shell's message text. */
export declare class ShellRejection {
  constructor(message: string);
  readonly message: string;
}

export type FakeHandler = (args: any, shell: FakeShell) => unknown;

export interface FakeShell {
  /** Every call the page made, in order (channels as their reference text). */
  readonly calls: { cmd: string; args: unknown }[];
  readonly handlers: Partial<Record<CommandName | (string & {}), FakeHandler>>;
  /** Delivers an event to every listener of that name. */
  emit(event: string, payload?: unknown): void;
  listenerCount(event: string): number;
  /** Sends a message on a channel (the Channel or the reference a handler received). */
  send(channel: unknown, message: unknown): void;
  /** Ends a channel after the messages sent on it. */
  end(channel: unknown): void;
  install(): FakeShell;
  uninstall(): void;
}

export declare function createFakeShell(options?: {
  handlers?: Partial<Record<CommandName | (string & {}), FakeHandler>>;
  shellVersion?: string;
}): FakeShell;

// Typical uses of the fake shell; the lines marked @ts-expect-error must not compile.
import { shellWindow, ShellError, SHELL_VERSIONS, versionInRange } from '../../index.js';
import { createFakeShell, ShellRejection, type FakeShell } from '../../testing.js';

declare function expectType<T>(value: T): void;

export async function testingUses(): Promise<void> {
  const shell: FakeShell = createFakeShell({
    shellVersion: '2.11.3',
    handlers: {
      'plugin:window|inner_size': () => ({ width: 1, height: 1 }),
      'plugin:window|title': () => new ShellRejection('window not found'),
    },
  }).install();
  shell.emit('shell://resize', { width: 2, height: 2 });
  expectType<{ cmd: string; args: unknown }[]>(shell.calls);
  expectType<boolean>(versionInRange('2.11.3', SHELL_VERSIONS));
  try {
    await shellWindow.title();
  } catch (e) {
    if (e instanceof ShellError && e.code === 'unsupported-shell-version') expectType<string>(e.message);
    // @ts-expect-error not a code of the shell or the package
    if (e instanceof ShellError && e.code === 'no-such-code') return;
  }
  // @ts-expect-error a rejection carries a message
  new ShellRejection();
  shell.uninstall();
}

// The shell versions the package declares, and the check before its first call.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { afterEach, describe, it } from 'node:test';

import { invoke, shellWindow, ShellError, SHELL_VERSIONS, versionInRange } from '../index.js';
import { createFakeShell } from '../testing.js';
import { fakeShell, install, ShellReject, uninstall } from './fake_shell.mjs';

afterEach(uninstall);

describe('shell versions', () => {
  it('reads semver ranges as npm does', () => {
    const cases = [
      ['2.11.3', '>=2.11.0 <3.0.0', true],
      ['2.11.0', '>=2.11.0 <3.0.0', true],
      ['2.10.9', '>=2.11.0 <3.0.0', false],
      ['3.0.0', '>=2.11.0 <3.0.0', false],
      ['2.12.0-rc.1', '>=2.11.0 <3.0.0', false],
      ['2.12.0-rc.2', '>=2.12.0-rc.1 <3.0.0', true],
      ['2.12.0-rc.10', '>=2.12.0-rc.9', true],
      ['2.12.0-rc.1', '>=2.12.0-rc.9', false],
      ['2.12.0-rc.2', '>= 2.12.0-rc.1', true],
      ['1.4.2', '^1.2.0', true],
      ['2.0.0', '^1.2.0', false],
      ['1.1.9', '^1.2.0', false],
      ['0.2.5', '^0.2.0', true],
      ['0.3.0', '^0.2.0', false],
      ['1.2.9', '~1.2.3', true],
      ['1.3.0', '~1.2.3', false],
      ['1.2.3', '1.2.3', true],
      ['2.1.0', '<1.0.0 || >=2.0.0', true],
      ['1.5.0', '<1.0.0 || >=2.0.0', false],
      ['not a version', '>=1.0.0', false],
    ];
    for (const [version, range, fits] of cases) assert.equal(versionInRange(version, range), fits, `${version} in ${range}`);
  });

  it('declares one range, in package.json, that the shell of this tree fits', () => {
    const manifest = JSON.parse(fs.readFileSync(new URL('../package.json', import.meta.url), 'utf8'));
    assert.equal(manifest.shellVersions, SHELL_VERSIONS);
    const header = fs.readFileSync(new URL('../../bridge/families/app/app_family.hpp', import.meta.url), 'utf8');
    const shellVersion = /shellPlatformVersion = "([^"]+)"/.exec(header)[1];
    assert.ok(versionInRange(shellVersion, SHELL_VERSIONS), `the shell's ${shellVersion} is outside ${SHELL_VERSIONS}`);
  });

  it('refuses every call to a shell outside the range, before anything is sent, asking once', async () => {
    const shell = install(fakeShell({ 'plugin:window|inner_size': () => ({ width: 1, height: 1 }) }, { shellVersion: '3.1.0' }));
    for (let i = 0; i < 3; i++) {
      const error = await shellWindow.innerSize().then(() => assert.fail('resolved'), (e) => e);
      assert.ok(error instanceof ShellError);
      assert.equal(error.code, 'unsupported-shell-version');
      assert.equal(error.command, 'plugin:window|inner_size');
      assert.match(error.message, /made for shell versions >=2\.11\.0 <3\.0\.0; the running shell is 3\.1\.0/);
    }
    assert.deepEqual(shell.calls, []);
    assert.equal(shell.versionQueries, 1);
  });

  it('lets calls through to a shell in the range, in their order, asking once', async () => {
    const shell = install(fakeShell({ 'plugin:a|x': (args) => args.n }));
    const answers = await Promise.all([1, 2, 3].map((n) => invoke('plugin:a|x', { n })));
    assert.deepEqual(answers, [1, 2, 3]);
    assert.deepEqual(shell.calls.map((call) => call.args.n), [1, 2, 3]);
    assert.equal(shell.versionQueries, 1);
  });

  it('trusts a shell that does not tell its version', async () => {
    const shell = install(fakeShell({
      'plugin:app|shell_version': () => new ShellReject('Command plugin:app|shell_version not allowed by ACL'),
      'plugin:a|x': () => 'ok',
    }));
    assert.equal(await invoke('plugin:a|x'), 'ok');
    assert.deepEqual(shell.calls.map((call) => call.cmd), ['plugin:app|shell_version', 'plugin:a|x']);
  });

  it('gives the same error from the shipped fake shell', async () => {
    const shell = createFakeShell({ shellVersion: '2.10.0', handlers: { 'plugin:window|title': () => 'Plyx' } }).install();
    try {
      await assert.rejects(shellWindow.title(), (e) => e instanceof ShellError && e.code === 'unsupported-shell-version');
      assert.deepEqual(shell.calls, []);
    } finally {
      shell.uninstall();
    }
  });
});

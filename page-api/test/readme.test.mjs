// The README's examples, run as an app would run them: each ```js block is a
// module of its own that imports '@plyx/page-api' by name (from a folder whose
// node_modules holds this package), against the package's own fake shell.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { createFakeShell, ShellRejection } from '../testing.js';

const packageRoot = fileURLToPath(new URL('..', import.meta.url));
const readme = fs.readFileSync(path.join(packageRoot, 'README.md'), 'utf8');
const examples = [...readme.matchAll(/```js\n([\s\S]*?)```/g)].map((match) => match[1]);

// The shell behind the page examples: what their commands answer.
const handlers = {
  'plugin:window|inner_size': () => ({ width: 1280, height: 800 }),
  'plugin:window|title': ({ label }) => (label === 'no-such-window' ? new ShellRejection('window not found') : 'Plyx'),
  'plugin:updater|check': () => ({ rid: 7, currentVersion: '0.1.0', version: '0.2.0', date: null, body: 'What changed.', rawJson: {} }),
  'plugin:updater|download_and_install': ({ onEvent }, shell) => {
    shell.send(onEvent, { event: 'Started', data: { contentLength: 3 } });
    shell.send(onEvent, { event: 'Progress', data: { chunkLength: 3 } });
    shell.send(onEvent, { event: 'Finished' });
    setTimeout(() => shell.end(onEvent), 1);
    return null;
  },
};

// What each example must have asked of the shell, in order (the testing example brings its own shell).
const expectedCalls = [
  ['plugin:window|inner_size', 'plugin:app|shell_version'],
  ['plugin:window|title'],
  ['plugin:event|listen', 'plugin:event|listen', 'plugin:event|emit', 'plugin:event|unlisten'],
  ['plugin:updater|check', 'plugin:updater|download_and_install'],
  null,
];

const app = fs.mkdtempSync(path.join(os.tmpdir(), 'page-api-readme-'));
fs.mkdirSync(path.join(app, 'node_modules', '@plyx'), { recursive: true });
fs.symlinkSync(packageRoot, path.join(app, 'node_modules', '@plyx', 'page-api'), 'dir');
process.on('exit', () => fs.rmSync(app, { recursive: true, force: true }));

test('the README has the examples this test knows', () => {
  assert.equal(examples.length, expectedCalls.length);
});

examples.forEach((source, index) => {
  test(`README example ${index + 1}`, async () => {
    const file = path.join(app, `example-${index + 1}.mjs`);
    fs.writeFileSync(file, source);
    if (!expectedCalls[index]) {
      // The testing example is an app's test file: run it as the app would.
      const env = { ...process.env };
      delete env.NODE_TEST_CONTEXT; // a test run of its own, reporting as on a terminal
      const run = spawnSync(process.execPath, ['--test', '--test-reporter=tap', file], { encoding: 'utf8', cwd: app, env });
      assert.equal(run.status, 0, run.stdout + run.stderr);
      assert.match(run.stdout, /# pass [1-9]/);
      assert.match(run.stdout, /# fail 0/);
      return;
    }
    const logged = [];
    const log = console.log;
    console.log = (...args) => logged.push(args.join(' '));
    const shell = createFakeShell({ handlers }).install();
    try {
      await import(pathToFileURL(file).href);
    } finally {
      console.log = log;
      shell.uninstall();
    }
    assert.deepEqual(shell.calls.map((call) => call.cmd), expectedCalls[index]);
    assert.ok(logged.length > 0, 'the example printed nothing');
  });
});

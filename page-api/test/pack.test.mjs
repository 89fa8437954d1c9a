// `npm pack` makes the tarball a release ships beside the bundle; an app
// installs it from the file and uses it, fake shell included.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const packageRoot = fileURLToPath(new URL('..', import.meta.url));
const npm = (args, cwd) =>
  execFileSync('npm', [...args, '--no-audit', '--no-fund', '--offline'], { cwd, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });

test('the packed page API installs into an app and runs its first call against the fake shell', () => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'page-api-pack-'));
  try {
    const packed = JSON.parse(npm(['pack', '--json', '--pack-destination', work], packageRoot))[0];
    const manifest = JSON.parse(fs.readFileSync(path.join(packageRoot, 'package.json'), 'utf8'));
    assert.equal(packed.filename, `plyx-page-api-${manifest.version}.tgz`);
    const files = packed.files.map((file) => file.path).sort();
    assert.deepEqual(files, [...manifest.files, 'package.json'].sort());

    const app = path.join(work, 'app');
    fs.mkdirSync(app);
    fs.writeFileSync(path.join(app, 'package.json'), JSON.stringify({ name: 'app', private: true, type: 'module' }));
    npm(['install', path.join(work, packed.filename)], app);
    const installed = JSON.parse(fs.readFileSync(path.join(app, 'node_modules/@plyx/page-api/package.json'), 'utf8'));
    assert.equal(installed.shellVersions, manifest.shellVersions);
    fs.writeFileSync(path.join(app, 'page.mjs'), `
      import { shellWindow } from '@plyx/page-api';
      import { createFakeShell } from '@plyx/page-api/testing';
      const shell = createFakeShell({ handlers: { 'plugin:window|inner_size': () => ({ width: 3, height: 4 }) } }).install();
      const size = await shellWindow.innerSize();
      console.log(JSON.stringify({ size, calls: shell.calls }));
    `);
    const ran = JSON.parse(execFileSync(process.execPath, ['page.mjs'], { cwd: app, encoding: 'utf8' }));
    assert.deepEqual(ran, { size: { width: 3, height: 4 }, calls: [{ cmd: 'plugin:window|inner_size', args: {} }] });
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
});

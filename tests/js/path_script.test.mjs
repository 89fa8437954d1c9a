// The path family's page script: the separator and delimiter it publishes.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { loadPage, scriptText } from './support/page.mjs';

describe('the path script', () => {
  it('publishes the separator and the delimiter, read-only', () => {
    const page = loadPage();
    // As the shell fills it in for this platform.
    const text = scriptText('path.js')
      .replace('__SHELL_PATH_SEPARATOR__', JSON.stringify('/'))
      .replace('__SHELL_PATH_DELIMITER__', JSON.stringify(':'));
    page.run(text);
    const path = page.internals.plugins.path;
    assert.deepEqual({ ...path }, { sep: '/', delimiter: ':' });
    assert.ok(Object.isFrozen(path));
    assert.throws(() => page.run('"use strict"; window.__SHELL_INTERNALS__.plugins.path = {}'), { name: 'TypeError' });
  });
});

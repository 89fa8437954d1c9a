// The drag-region script: which element counts, and what presses do.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { loadPage, tick } from './support/page.mjs';

function element(tagName, attributes = {}) {
  return { tagName, getAttribute: (name) => (name in attributes ? attributes[name] : null) };
}

// path: from the target outward
function mouse(page, type, path, { button = 0, detail = 1, x = 10, y = 10 } = {}) {
  const event = {
    type, button, detail, clientX: x, clientY: y, target: path[0], prevented: false, stopped: false,
    composedPath: () => [...path, { /* document */ }, page.window],
    preventDefault() { this.prevented = true; },
    stopImmediatePropagation() { this.stopped = true; },
  };
  for (const { listener } of page.listeners[type] || []) listener(event);
  return event;
}

// What the script asks for, seen where the real invoke sends it.
function withCalls() {
  const page = loadPage();
  const calls = async () => {
    await tick(1);
    return page.log.fetches.map((f) => decodeURIComponent(f.url.slice('ipc://localhost/'.length)));
  };
  return { page, calls };
}

const DRAG = 'data-shell-drag-region';
const div = (attrs) => element('DIV', attrs);

describe('drag regions', () => {
  const cases = [
    ['the element itself, empty value', [div({ [DRAG]: '' })], true],
    ['the element itself, "true"', [div({ [DRAG]: 'true' })], true],
    ['a child of a plain region', [div(), div({ [DRAG]: '' })], false],
    ['a child of a deep region', [element('SPAN'), div({ [DRAG]: 'deep' })], true],
    ['"false" ends the walk', [div({ [DRAG]: 'false' }), div({ [DRAG]: 'deep' })], false],
    ['a button inside a deep region', [element('BUTTON'), div({ [DRAG]: 'deep' })], false],
    ['a span in a link in a deep region', [element('SPAN'), element('A'), div({ [DRAG]: 'deep' })], false],
    ['a button that is itself a region', [element('BUTTON', { [DRAG]: '' })], true],
    ['contenteditable', [div({ contenteditable: '' }), div({ [DRAG]: 'deep' })], false],
    ['contenteditable="false"', [div({ contenteditable: 'false' }), div({ [DRAG]: 'deep' })], true],
    ['tabindex="0"', [div({ tabindex: '0' }), div({ [DRAG]: 'deep' })], false],
    ['tabindex="-1"', [div({ tabindex: '-1' }), div({ [DRAG]: 'deep' })], true],
    ['role="switch"', [div({ role: 'switch' }), div({ [DRAG]: 'deep' })], false],
    ['role="presentation"', [div({ role: 'presentation' }), div({ [DRAG]: 'deep' })], true],
    ['no region at all', [div(), div()], false],
  ];
  for (const [name, path, counts] of cases) {
    it(`${name}: ${counts ? 'drags' : 'does not drag'}`, async () => {
      const { page, calls } = withCalls();
      const event = mouse(page, 'mousedown', path);
      assert.equal(event.prevented, counts);
      assert.equal(event.stopped, counts);
      assert.deepEqual(await calls(), counts ? ['plugin:window|start_dragging'] : []);
    });
  }

  it('ignores other buttons', async () => {
    const { page, calls } = withCalls();
    const event = mouse(page, 'mousedown', [div({ [DRAG]: '' })], { button: 2 });
    assert.equal(event.prevented, false);
    assert.deepEqual(await calls(), []);
  });

  it('a double click toggles maximize on release at the same position only', async () => {
    const region = [div({ [DRAG]: 'deep' })];
    {
      const { page, calls } = withCalls();
      mouse(page, 'mousedown', region, { detail: 1 });
      mouse(page, 'mousedown', region, { detail: 2 });
      mouse(page, 'mouseup', region, { detail: 2 });
      assert.deepEqual(await calls(), ['plugin:window|start_dragging', 'plugin:window|internal_toggle_maximize']);
    }
    {
      const { page, calls } = withCalls();
      mouse(page, 'mousedown', region, { detail: 2, x: 10 });
      mouse(page, 'mouseup', region, { detail: 2, x: 30 });
      assert.deepEqual(await calls(), []);
    }
    {
      const { page, calls } = withCalls();
      mouse(page, 'mousedown', region, { detail: 2 });
      mouse(page, 'mousemove', region, { x: 11 });
      mouse(page, 'mouseup', region, { detail: 2 });
      assert.deepEqual(await calls(), []);
    }
    {
      const { page, calls } = withCalls();
      mouse(page, 'mousedown', region, { detail: 2 });
      mouse(page, 'mouseup', [element('BUTTON'), ...region], { detail: 2 });
      assert.deepEqual(await calls(), []);
    }
  });
});

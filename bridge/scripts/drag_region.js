// Elements marked with data-shell-drag-region move the window; a double
// click on one maximizes or restores it.
(function () {
  const ATTRIBUTE = 'data-shell-drag-region';
  const CLICKABLE_TAGS = ['A', 'BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'LABEL', 'SUMMARY'];
  const CLICKABLE_ROLES = ['button', 'link', 'menuitem', 'tab', 'checkbox', 'radio', 'switch', 'option'];

  function isClickable(element) {
    if (CLICKABLE_TAGS.includes(element.tagName)) return true;
    const editable = element.getAttribute('contenteditable');
    if (editable !== null && editable !== 'false') return true;
    const tabindex = element.getAttribute('tabindex');
    if (tabindex !== null && tabindex !== '-1') return true;
    const role = element.getAttribute('role');
    return role !== null && CLICKABLE_ROLES.includes(role);
  }

  // Walks from the target outward; the nearest element that decides, decides.
  function isDragRegion(event) {
    const path = typeof event.composedPath === 'function' ? event.composedPath() : [event.target];
    const target = path[0];
    for (const node of path) {
      if (!node || typeof node.getAttribute !== 'function') continue;
      const value = node.getAttribute(ATTRIBUTE);
      if (value === null) {
        if (isClickable(node)) return false;
        continue;
      }
      if (value === 'false') return false;
      if (value === 'deep') return true;
      // "", "true" (and any other value): only the element itself is a handle.
      return node === target;
    }
    return false;
  }

  function call(command) {
    const internals = window.__SHELL_INTERNALS__;
    if (internals && typeof internals.invoke === 'function') internals.invoke(command).catch(() => {});
  }

  let pressedAt = null;

  window.addEventListener(
    'mousedown',
    (event) => {
      if (event.button !== 0 || !isDragRegion(event)) return;
      if (event.detail === 1) {
        event.preventDefault();
        event.stopImmediatePropagation();
        call('plugin:window|start_dragging');
      } else if (event.detail === 2) {
        pressedAt = { x: event.clientX, y: event.clientY };
      }
    },
    true,
  );

  window.addEventListener(
    'mousemove',
    (event) => {
      if (pressedAt && (event.clientX !== pressedAt.x || event.clientY !== pressedAt.y)) pressedAt = null;
    },
    true,
  );

  window.addEventListener(
    'mouseup',
    (event) => {
      const pressed = pressedAt;
      pressedAt = null;
      if (!pressed || event.button !== 0 || event.detail !== 2) return;
      if (event.clientX !== pressed.x || event.clientY !== pressed.y || !isDragRegion(event)) return;
      call('plugin:window|internal_toggle_maximize');
    },
    true,
  );
})();

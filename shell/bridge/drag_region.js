// The drag-region handler: a press on an element that carries the
// drag-region attribute with the empty value moves the window, a double
// press toggles its maximization. Only presses on the element itself count,
// and a clickable ancestor without the attribute keeps the press for
// itself.
(function () {
  'use strict';
  const ATTRIBUTE = 'data-velto-drag-region';
  const CLICKABLE_TAGS = ['A', 'BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'LABEL', 'SUMMARY'];
  const CLICKABLE_ROLES = ['button', 'link', 'menuitem', 'tab', 'checkbox', 'radio', 'switch',
    'option'];

  function isClickable(element) {
    if (CLICKABLE_TAGS.indexOf(element.tagName.toUpperCase()) !== -1) return true;
    if (element.isContentEditable) return true;
    if (element.hasAttribute('tabindex') && element.tabIndex !== -1) return true;
    const role = element.getAttribute('role');
    return role !== null && CLICKABLE_ROLES.indexOf(role.trim().toLowerCase()) !== -1;
  }

  function isDragPress(target) {
    if (!(target instanceof Element) || target.getAttribute(ATTRIBUTE) !== '') return false;
    for (let element = target.parentElement; element; element = element.parentElement) {
      if (!element.hasAttribute(ATTRIBUTE) && isClickable(element)) return false;
    }
    return true;
  }

  function call(cmd) {
    const bridge = window.__veltoDesk;
    if (!bridge) return;
    bridge.invoke(cmd).catch(function () {});
  }

  // The second press of a double press maximizes only if the mouse stays
  // where it was until the button comes up.
  function toggleOnStillRelease(press) {
    let moved = false;
    function onMove(event) {
      if (event.screenX !== press.screenX || event.screenY !== press.screenY) moved = true;
    }
    function onUp(event) {
      window.removeEventListener('mousemove', onMove, true);
      window.removeEventListener('mouseup', onUp, true);
      if (event.button !== 0) return;
      if (event.screenX !== press.screenX || event.screenY !== press.screenY) moved = true;
      if (!moved) call('plugin:window|internal_toggle_maximize');
    }
    window.addEventListener('mousemove', onMove, true);
    window.addEventListener('mouseup', onUp, true);
  }

  document.addEventListener('mousedown', function (event) {
    if (event.button !== 0 || !isDragPress(event.target)) return;
    if (event.detail === 1) {
      call('plugin:window|start_dragging');
    } else if (event.detail === 2) {
      toggleOnStillRelease(event);
    }
  });
})();

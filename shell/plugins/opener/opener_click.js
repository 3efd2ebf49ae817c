// Sends links that would open a new browsing context, or that are clicked
// with Control or Shift, to the desktop's default handler instead. Runs last
// (window, bubbling phase), so clicks the page or an earlier handler already
// took care of are left alone.
(function () {
  'use strict';

  var OPENABLE_PROTOCOLS = ['http:', 'https:', 'mailto:', 'tel:'];

  function nearestLink(node) {
    var element = node && node.nodeType === 1 ? node : node && node.parentElement;
    return element && typeof element.closest === 'function' ? element.closest('a') : null;
  }

  window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    var link = nearestLink(event.target);
    if (!link || !link.href) return;
    if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    var url;
    try {
      url = new URL(link.href);
    } catch (error) {
      return;
    }
    if (OPENABLE_PROTOCOLS.indexOf(url.protocol) < 0) return;
    var bridge = window.__veltoDesk;
    if (!bridge || typeof bridge.invoke !== 'function') return;
    event.preventDefault();
    var answer = bridge.invoke('plugin:opener|open_url', { url: link.href });
    if (answer && typeof answer.catch === 'function') answer.catch(function () {});
  });
})();

// Runs at document start in the top frame of every page of window "main",
// before the page's own scripts. Makes the console behave like a desktop
// program: desktop classes and CSS, drag strips along the top edge, keyboard
// shortcuts, and links to other hosts handed to the system browser.
(function () {
  // Tells the console's sign-in page to start sign-in through the system
  // browser instead of in the page.
  window.__veltoNativeGoogleLogin = 2;

  var CSS =
    "html.velto-desktop [data-desk-top='side']{padding-top:34px!important;padding-left:12px!important;}" +
    "html.velto-desktop [data-desk-top='settings']{padding-top:36px!important;}" +
    "html.velto-desktop [data-desk-expand]{left:84px!important;top:6px!important;}" +
    "html.velto-desktop [data-desk-overlay]{padding-top:30px!important;}";

  // The shell's drag-region handler moves the window for presses on
  // elements carrying this attribute with the empty value.
  var DRAG_REGION = 'data-velto-drag-region';

  var STRIPS = [
    ['velto-desk-drag', 'position:fixed;top:0;left:0;width:296px;height:30px;z-index:2147483646;'],
    ['velto-desk-drag-top', 'position:fixed;top:0;left:296px;right:0;height:24px;z-index:2147483646;'],
  ];

  function chrome() {
    var root = document.documentElement;
    root.classList.add('velto-desktop');
    if (/Mac/.test(navigator.platform)) root.classList.add('velto-vibrancy');
    if (!document.getElementById('velto-desk-css')) {
      var style = document.createElement('style');
      style.id = 'velto-desk-css';
      style.textContent = CSS;
      (document.head || root).appendChild(style);
    }
  }

  function ensureChrome() {
    chrome();
    for (var i = 0; i < STRIPS.length; i++) {
      if (document.getElementById(STRIPS[i][0])) continue;
      var strip = document.createElement('div');
      strip.id = STRIPS[i][0];
      strip.setAttribute('style', STRIPS[i][1]);
      strip.setAttribute(DRAG_REGION, '');
      (document.body || document.documentElement).appendChild(strip);
    }
  }

  // An existing drag-region value (e.g. "false") is the page's choice.
  function markHandle(element) {
    if (!element.hasAttribute(DRAG_REGION)) element.setAttribute(DRAG_REGION, '');
  }

  function markWithin(node) {
    if (node.nodeType !== Node.ELEMENT_NODE) return;
    if (node.hasAttribute('data-desk-top')) markHandle(node);
    var handles = node.querySelectorAll('[data-desk-top]');
    for (var i = 0; i < handles.length; i++) markHandle(handles[i]);
  }

  function mark() {
    ensureChrome();
    markWithin(document.documentElement);
  }

  // Runs for every batch of changes anywhere in the document, so it looks
  // only at what the batch added or re-marked instead of scanning the whole
  // page: on a large console page a full attribute query per batch costs far
  // more than the batch itself.
  function markChanges(records) {
    ensureChrome();
    for (var i = 0; i < records.length; i++) {
      var record = records[i];
      if (record.type === 'attributes') {
        if (record.target.hasAttribute('data-desk-top')) markHandle(record.target);
        continue;
      }
      for (var j = 0; j < record.addedNodes.length; j++) markWithin(record.addedNodes[j]);
    }
  }

  function start() {
    mark();
    // Besides child-list changes, only the two attributes that decide a drag
    // handle are observed, so an element that gains data-desk-top (or loses
    // its drag-region attribute) is handled without a full scan.
    new MutationObserver(markChanges).observe(document.documentElement, {
      childList: true,
      subtree: true,
      attributes: true,
      attributeFilter: ['data-desk-top', DRAG_REGION],
    });
  }

  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', start);
  } else {
    start();
  }

  function commandHeld(event) {
    return event.metaKey || event.ctrlKey;
  }

  document.addEventListener(
    'keydown',
    function (event) {
      if (!commandHeld(event) || event.altKey || event.shiftKey) return;
      switch (event.key) {
        case ',': {
          event.preventDefault();
          var settings = document.querySelector('button[aria-label="설정"]');
          if (settings) settings.click();
          break;
        }
        case 'f':
        case 'F':
          event.preventDefault();
          window.dispatchEvent(new CustomEvent('desk:search', { detail: null }));
          break;
        case '[':
          event.preventDefault();
          history.back();
          break;
        case ']':
          event.preventDefault();
          history.forward();
          break;
      }
    },
    true
  );

  document.addEventListener(
    'keydown',
    function (event) {
      if (!commandHeld(event) || event.altKey) return;
      if (event.key !== 'r' && event.key !== 'R') return;
      event.preventDefault();
      location.reload();
    },
    true
  );

  document.addEventListener(
    'click',
    function (event) {
      var target = event.target;
      if (!target || typeof target.closest !== 'function') return;
      var link = target.closest('a[href]');
      if (!link) return;
      var url;
      try {
        url = new URL(link.getAttribute('href'), location.href);
      } catch (error) {
        return;
      }
      if (url.host === location.host) {
        if (link.target === '_blank') {
          event.preventDefault();
          location.href = url.href;
        }
        return;
      }
      // Another host, or an address without one (mailto:, tel:, ...).
      event.preventDefault();
      var bridge = window.__veltoDesk;
      if (bridge && typeof bridge.invoke === 'function') {
        bridge.invoke('plugin:opener|open_url', { url: url.href }).catch(function () {});
      }
    },
    true
  );
})();

// Shared by every page of the demo console: reports page state to the
// server so tests can see what the page saw.
(function () {
  "use strict";

  function state() {
    return {
      href: location.href,
      origin: location.origin,
      title: document.title,
      userAgent: navigator.userAgent,
      isTop: window.top === window,
      nativeGoogleLogin: window.__veltoNativeGoogleLogin === undefined
        ? null : window.__veltoNativeGoogleLogin,
      appVariant: window.__veltoAppVariant === undefined ? null : window.__veltoAppVariant,
      desktopUpdate: window.__veltoDesktopUpdate === undefined ? null : window.__veltoDesktopUpdate,
      htmlClasses: document.documentElement.className,
      visibility: document.visibilityState,
    };
  }

  function report(kind, data) {
    var body = Object.assign({ kind: kind, state: state() }, data || {});
    return fetch("/__report", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body),
      keepalive: true,
    }).catch(function () {});
  }

  window.veltoDemo = { state: state, report: report };

  // At document start: what the page sees before its own content exists.
  report("start");

  window.addEventListener("load", function () {
    // Two frames after load the first content has been painted.
    requestAnimationFrame(function () {
      requestAnimationFrame(function () {
        var paints = {};
        (performance.getEntriesByType ? performance.getEntriesByType("paint") : [])
          .forEach(function (entry) { paints[entry.name] = entry.startTime; });
        report("paint", { sinceNavigation: performance.now(), paints: paints });
      });
    });
  });

  // The application announces a downloaded update; the console offers it.
  window.addEventListener("velto:desktop-update", function () {
    var update = window.__veltoDesktopUpdate || {};
    report("update-offered", { version: update.version });
    var banner = document.getElementById("update-banner");
    if (!banner) return;
    document.getElementById("update-version").textContent = update.version || "";
    banner.hidden = false;
  });

  window.veltoDemo.installUpdate = function () {
    var back = location.pathname + location.search + location.hash;
    location.href = "/__velto-desktop/update-install?" +
      new URLSearchParams({ return: back }).toString();
  };
})();

// The command entry point: window.__veltoDesk.invoke(cmd, args) sends one
// call to the shell and returns a Promise of its result. The shell answers
// every call with JSON, {"ok": value} or {"error": text}; the answer is
// parsed as data and never run as script.
(function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__veltoDesk')) return;

  // Taken now, at document start, so later page script cannot sit between
  // a call and the shell by replacing them.
  const send = window.fetch.bind(window);
  const toJson = JSON.stringify;
  const fromJson = JSON.parse;
  const hasOwn = Object.prototype.hasOwnProperty;
  const BRIDGE_URL = 'velto-ipc://localhost/';

  function readAnswer(text) {
    const answer = fromJson(text);
    if (answer !== null && typeof answer === 'object') {
      if (hasOwn.call(answer, 'ok')) return answer.ok;
      if (typeof answer.error === 'string') throw new Error(answer.error);
    }
    throw new Error('invalid answer from the shell');
  }

  function invoke(cmd, args) {
    let body;
    try {
      body = toJson({cmd: cmd, args: args === undefined ? {} : args});
    } catch (error) {
      return Promise.reject(error);
    }
    // A plain string body keeps this a simple request: no preflight.
    return send(BRIDGE_URL, {method: 'POST', body: body})
      .then(function (response) { return response.text(); })
      .then(readAnswer);
  }

  Object.defineProperty(window, '__veltoDesk', {
    value: Object.freeze({invoke: invoke}),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();

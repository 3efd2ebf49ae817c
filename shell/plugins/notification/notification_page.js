// The page's web notifications as desktop notifications: the standard
// Notification object is replaced by one that goes through the command
// bridge, so `new Notification(title, {body})`, requestPermission() and
// Notification.permission work as in a browser that has been granted.
(function () {
  'use strict';

  function invoke(cmd, args) {
    const bridge = window.__veltoDesk;
    if (!bridge) return Promise.reject(new Error('the command bridge is unavailable'));
    return bridge.invoke(cmd, args);
  }

  // Notification.permission is read synchronously; the shell's answer
  // arrives shortly after the document starts.
  let permission = 'default';
  invoke('plugin:notification|is_permission_granted').then(
    function (granted) { permission = granted === true ? 'granted' : 'denied'; },
    function () { permission = 'denied'; });

  function text(value) {
    return value === undefined || value === null ? '' : String(value);
  }

  class Notification extends EventTarget {
    #title;
    #options;

    constructor(title, options) {
      super();
      if (arguments.length === 0) {
        throw new TypeError("Failed to construct 'Notification': 1 argument required.");
      }
      this.#title = String(title);
      this.#options = Object.assign({}, options || {});
      this.onclick = null;
      this.onshow = null;
      this.onerror = null;
      this.onclose = null;
      const self = this;
      invoke('plugin:notification|notify', {title: this.#title, body: this.body}).then(
        function () { self.#fire('show'); },
        function () { self.#fire('error'); });
    }

    #fire(type) {
      const event = new Event(type);
      this.dispatchEvent(event);
      const handler = this['on' + type];
      if (typeof handler === 'function') handler.call(this, event);
    }

    get title() { return this.#title; }
    get body() { return text(this.#options.body); }
    get tag() { return text(this.#options.tag); }
    get icon() { return text(this.#options.icon); }
    get image() { return text(this.#options.image); }
    get badge() { return text(this.#options.badge); }
    get lang() { return text(this.#options.lang); }
    get dir() { return this.#options.dir === undefined ? 'auto' : String(this.#options.dir); }
    get data() { return this.#options.data === undefined ? null : this.#options.data; }
    get silent() { return this.#options.silent === undefined ? null : !!this.#options.silent; }
    get requireInteraction() { return !!this.#options.requireInteraction; }

    // The desktop server closes the notification itself; nothing to ask.
    close() {}

    static get permission() { return permission; }
    static get maxActions() { return 0; }

    static requestPermission(callback) {
      return invoke('plugin:notification|request_permission').then(
        function (state) { return state === 'granted' ? 'granted' : 'denied'; },
        function () { return 'denied'; }).then(function (state) {
        permission = state;
        if (typeof callback === 'function') callback(state);
        return state;
      });
    }
  }

  Object.defineProperty(window, 'Notification', {
    value: Notification,
    writable: true,
    configurable: true,
    enumerable: false,
  });
})();

// Runs the opener's click handler over a minimal document and checks which
// clicks it sends to the bridge. Usage: node opener_click_test.js SCRIPT
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const vm = require('node:vm');

const source = fs.readFileSync(process.argv[2], 'utf8');
const PAGE = 'https://console.velto.app/desk/home';

class Element {
  constructor(tag, attributes = {}, parent = null) {
    this.nodeType = 1;
    this.tagName = tag.toUpperCase();
    this.attributes = attributes;
    this.parentElement = parent;
  }
  get href() {
    if (this.tagName !== 'A' || !('href' in this.attributes)) return undefined;
    try {
      return new URL(this.attributes.href, PAGE).href;
    } catch (error) {
      return this.attributes.href;
    }
  }
  get target() {
    return this.attributes.target || '';
  }
  closest(selector) {
    assert.equal(selector, 'a');
    for (let node = this; node; node = node.parentElement) {
      if (node.tagName === 'A') return node;
    }
    return null;
  }
}

// A fresh page with the handler installed; returns what reached the bridge.
function page({ withBridge = true } = {}) {
  const listeners = [];
  const invoked = [];
  const window = {
    addEventListener(type, listener, options) {
      listeners.push({ type, listener, capture: options === true || (options && options.capture) });
    },
  };
  if (withBridge) {
    window.__veltoDesk = {
      invoke(cmd, args) {
        invoked.push(JSON.parse(JSON.stringify({ cmd, args })));
        return Promise.reject(new Error('refused'));
      },
    };
  }
  vm.runInNewContext(source, { window, URL });
  assert.equal(listeners.length, 1);
  assert.equal(listeners[0].type, 'click');
  assert.ok(!listeners[0].capture, 'the handler runs in the bubbling phase');
  function click(target, init = {}) {
    const event = {
      target,
      button: 0,
      defaultPrevented: false,
      ctrlKey: false,
      shiftKey: false,
      metaKey: false,
      altKey: false,
      ...init,
      preventDefault() {
        this.defaultPrevented = true;
      },
    };
    listeners[0].listener(event);
    return event;
  }
  return { click, invoked };
}

function link(href, target) {
  const attributes = { href };
  if (target) attributes.target = target;
  return new Element('a', attributes);
}

const cases = [
  // [description, target element, event init, expected url or null]
  ['_blank https link', link('https://elsewhere.example/x', '_blank'), {}, 'https://elsewhere.example/x'],
  ['same-host _blank link', link('/desk/other', '_blank'), {}, 'https://console.velto.app/desk/other'],
  ['Control-click', link('/desk/other'), { ctrlKey: true }, 'https://console.velto.app/desk/other'],
  ['Shift-click', link('/desk/other'), { shiftKey: true }, 'https://console.velto.app/desk/other'],
  ['mailto _blank', link('mailto:a@example.com', '_blank'), {}, 'mailto:a@example.com'],
  ['tel with Control', link('tel:+8225550100'), { ctrlKey: true }, 'tel:+8225550100'],
  ['plain click', link('https://elsewhere.example/x'), {}, null],
  ['other target', link('https://elsewhere.example/x', 'frame1'), {}, null],
  ['prevented', link('https://e.example/', '_blank'), { defaultPrevented: true }, null],
  ['middle button', link('https://e.example/', '_blank'), { button: 1 }, null],
  ['secondary button', link('https://e.example/', '_blank'), { button: 2 }, null],
  ['Meta held', link('https://e.example/', '_blank'), { metaKey: true }, null],
  ['Alt held', link('https://e.example/', '_blank'), { altKey: true }, null],
  ['Control and Alt', link('https://e.example/'), { ctrlKey: true, altKey: true }, null],
  ['javascript link', link('javascript:alert(1)', '_blank'), {}, null],
  ['file link', link('file:///etc/passwd', '_blank'), {}, null],
  ['custom scheme', link('veltodesk://auth?error=x', '_blank'), {}, null],
  ['data link', link('data:text/html,hi', '_blank'), {}, null],
  ['anchor without href', new Element('a', { target: '_blank' }), {}, null],
  ['no link at all', new Element('div'), { ctrlKey: true }, null],
];

for (const [description, target, init, expected] of cases) {
  const { click, invoked } = page();
  const event = click(target, init);
  if (expected === null) {
    assert.deepEqual(invoked, [], description);
    assert.equal(event.defaultPrevented, init.defaultPrevented === true, description);
  } else {
    assert.deepEqual(invoked, [{ cmd: 'plugin:opener|open_url', args: { url: expected } }], description);
    assert.ok(event.defaultPrevented, description);
  }
}

// The nearest link counts, from an element or a text node inside it.
{
  const { click, invoked } = page();
  const outer = link('https://outer.example/', '_blank');
  const inner = link('https://inner.example/', '_blank');
  inner.parentElement = outer;
  const span = new Element('span', {}, inner);
  click(span);
  click({ nodeType: 3, parentElement: span });
  assert.deepEqual(invoked.map((call) => call.args.url), ['https://inner.example/', 'https://inner.example/']);
}

// Without the bridge's entry point the click is left to the page.
{
  const { click, invoked } = page({ withBridge: false });
  const event = click(link('https://elsewhere.example/', '_blank'));
  assert.deepEqual(invoked, []);
  assert.equal(event.defaultPrevented, false);
}

// The entry point is looked up at click time, not when the script ran.
{
  const listeners = [];
  const invoked = [];
  const window = { addEventListener: (type, listener) => listeners.push(listener) };
  vm.runInNewContext(source, { window, URL });
  window.__veltoDesk = { invoke: (cmd, args) => (invoked.push(args.url), Promise.resolve(null)) };
  const event = { target: link('https://late.example/', '_blank'), button: 0, preventDefault() {} };
  listeners[0](event);
  assert.deepEqual(invoked, ['https://late.example/']);
}

console.log(`opener click handler: ${cases.length + 3} cases passed`);

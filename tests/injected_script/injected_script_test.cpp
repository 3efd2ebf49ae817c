/*
 * Runs the injected script in a real web view and checks what a page then sees: markers and style,
 * drag strips, shortcuts and link clicks. Each test hands PageRun::run the same page and address
 * with a JavaScript function body; the body acts on the page and returns an object, which comes
 * back as JSON for the C++ expectations. The script answers page changes asynchronously, so bodies
 * that remove or add elements wait with SETTLE before they read the outcome. main sets up GTK
 * before the tests run, because the views need a display.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>

#include "web_view_fixture.h"

namespace {

using injected_test::PageRun;

// The page counts as loaded from here, so the relative link "/desk/next" is on the same host and
// elsewhere.example is not.
constexpr const char* BASE = "https://console.velto.app/desk/home";

// Waits for the observer to have run after a change.
constexpr const char* SETTLE = "await new Promise(r => setTimeout(r, 50));";

constexpr const char* CONSOLE_PAGE = R"(<!doctype html><html><head><title>t</title></head><body>
<nav data-desk-top="side" id="side"></nav>
<header data-desk-top="settings" id="kept" data-velto-drag-region="false"></header>
<button aria-label="설정" id="settings">s</button>
<a id="other" href="https://elsewhere.example/x?y=1">other</a>
<a id="mail" href="mailto:team@velto.app">mail</a>
<a id="same" href="/desk/next">same</a>
<a id="samehttp" href="http://console.velto.app/desk/x">same host, http</a>
<a id="bad" href="http://[bad">bad</a>
<span id="inner-host"><a id="nested" href="https://elsewhere.example/"><b id="deep">deep</b></a></span>
</body></html>)";

TEST(InjectedScript, MarksThePageAsRunningInTheApplication) {
  // strip gives null for an element that is not there, so a missing strip shows up as a failed
  // comparison below and not as a script error that hides the other values.
  auto result = PageRun::run(CONSOLE_PAGE, BASE, R"(
    const strip = id => { const e = document.getElementById(id);
      return e && {style: e.getAttribute('style'), drag: e.getAttribute('data-velto-drag-region'),
                   parent: e.parentNode.nodeName}; };
    return {
      login: window.__veltoNativeGoogleLogin,
      desktop: document.documentElement.classList.contains('velto-desktop'),
      vibrancy: document.documentElement.classList.contains('velto-vibrancy'),
      css: document.getElementById('velto-desk-css').textContent,
      cssCount: document.querySelectorAll('#velto-desk-css').length,
      drag: strip('velto-desk-drag'), dragTop: strip('velto-desk-drag-top'),
    };)");
  EXPECT_EQ(result["login"], 2);
  EXPECT_EQ(result["desktop"], true);
  EXPECT_EQ(result["vibrancy"], false) << "navigator.platform does not say Mac here";
  // The style text is compared character by character, so a changed offset or space in the
  // script's CSS needs the same change here.
  EXPECT_EQ(result["css"],
            "html.velto-desktop [data-desk-top='side']{padding-top:34px!important;padding-left:"
            "12px!important;}html.velto-desktop [data-desk-top='settings']{padding-top:36px!"
            "important;}html.velto-desktop [data-desk-expand]{left:84px!important;top:6px!"
            "important;}html.velto-desktop [data-desk-overlay]{padding-top:30px!important;}");
  EXPECT_EQ(result["cssCount"], 1);
  // The two strips meet without overlapping: this one covers x from 0 to 296, and the next starts
  // at left:296px and runs to the right edge, with a height of 24 instead of 30.
  EXPECT_EQ(result["drag"]["style"],
            "position:fixed;top:0;left:0;width:296px;height:30px;z-index:2147483646;");
  EXPECT_EQ(result["dragTop"]["style"],
            "position:fixed;top:0;left:296px;right:0;height:24px;z-index:2147483646;");
  // getAttribute gives "" for an attribute without a value and null for an absent one, so this
  // proves that the attribute is there.
  EXPECT_EQ(result["drag"]["drag"], "");
  EXPECT_EQ(result["drag"]["parent"], "BODY");
}

// Two rounds of removal. The first leaves the head in place; the second removes the head, and with
// it a style that sits inside, and then removes a style that sits elsewhere, so whatever is found
// at the end was added anew.
TEST(InjectedScript, PutsBackWhatThePageRemoves) {
  // The std::string at the front makes the + signs concatenate, since two string literals or
  // pointers cannot be added. SETTLE has to stand between removal and reading: mutation observers
  // do not run until the current script yields.
  auto result = PageRun::run(CONSOLE_PAGE, BASE, std::string(R"(
    document.getElementById('velto-desk-drag').remove();
    document.getElementById('velto-desk-css').remove();
    document.documentElement.classList.remove('velto-desktop');
    )") + SETTLE + R"(
    const afterRemoval = {
      drag: !!document.getElementById('velto-desk-drag'),
      css: !!document.getElementById('velto-desk-css'),
      dragCount: document.querySelectorAll('#velto-desk-drag').length,
    };
    // Without a head the style goes on the html element.
    document.head.remove();
    document.getElementById('velto-desk-css') && document.getElementById('velto-desk-css').remove();
    )" + SETTLE + R"(
    return {afterRemoval, desktop: document.documentElement.classList.contains('velto-desktop'),
            cssParent: document.getElementById('velto-desk-css').parentNode.nodeName};)");
  EXPECT_EQ(result["afterRemoval"]["drag"], true);
  EXPECT_EQ(result["afterRemoval"]["css"], true);
  // Exactly one strip, so putting it back does not leave duplicates.
  EXPECT_EQ(result["afterRemoval"]["dragCount"], 1);
  EXPECT_EQ(result["desktop"], true);
  EXPECT_EQ(result["cssParent"], "HTML");
}

// Covers three ways to become a handle: an element that loses the attribute gets it back, an
// element that gains data-desk-top is picked up, and "later" arrives nested two levels below the
// added div, so looking at the added node alone would miss it.
TEST(InjectedScript, TitleAreaElementsBecomeDragHandles) {
  auto result = PageRun::run(CONSOLE_PAGE, BASE, std::string(R"(
    const added = document.createElement('div');
    added.innerHTML = '<section><i data-desk-top="side" id="later"></i></section>';
    document.body.appendChild(added);
    const gains = document.getElementById('settings');
    gains.setAttribute('data-desk-top', 'settings');
    const side = document.getElementById('side');
    side.removeAttribute('data-velto-drag-region');
    )") + SETTLE + R"(
    const attr = id => document.getElementById(id).getAttribute('data-velto-drag-region');
    return {side: attr('side'), kept: attr('kept'), later: attr('later'), gains: attr('settings')};)");
  EXPECT_EQ(result["side"], "");
  EXPECT_EQ(result["kept"], "false") << "an existing value is the page's choice";
  EXPECT_EQ(result["later"], "");
  EXPECT_EQ(result["gains"], "");
}

// press reports defaultPrevented, which tells whether the script took the key. It can become true
// only because the event is cancelable, and bubbling lets listeners above the body see it.
TEST(InjectedScript, Shortcuts) {
  auto result = PageRun::run(CONSOLE_PAGE, BASE, R"(
    let settingsClicks = 0, searches = [];
    document.getElementById('settings').addEventListener('click', () => settingsClicks++);
    window.addEventListener('desk:search', e => searches.push(e.detail));
    const press = (key, mods) => {
      const event = new KeyboardEvent('keydown', Object.assign({key, bubbles: true, cancelable: true}, mods));
      document.body.dispatchEvent(event);
      return event.defaultPrevented;
    };
    return {
      ctrlComma: press(',', {ctrlKey: true}),
      metaComma: press(',', {metaKey: true}),
      shiftComma: press(',', {ctrlKey: true, shiftKey: true}),
      ctrlF: press('f', {ctrlKey: true}),
      ctrlShiftF: press('F', {ctrlKey: true, shiftKey: true}),
      altF: press('f', {ctrlKey: true, altKey: true}),
      plainF: press('f', {}),
      ctrlX: press('x', {ctrlKey: true}),
      ctrlAltR: press('r', {ctrlKey: true, altKey: true}),
      settingsClicks, searches,
    };)");
  EXPECT_EQ(result["ctrlComma"], true);
  EXPECT_EQ(result["metaComma"], true);
  EXPECT_EQ(result["shiftComma"], false);
  EXPECT_EQ(result["ctrlF"], true);
  EXPECT_EQ(result["ctrlShiftF"], false);
  EXPECT_EQ(result["altF"], false);
  EXPECT_EQ(result["plainF"], false);
  EXPECT_EQ(result["ctrlX"], false);
  EXPECT_EQ(result["ctrlAltR"], false);
  // Ctrl+comma and Meta+comma click the button once each; the press with Shift adds nothing.
  EXPECT_EQ(result["settingsClicks"], 2);
  // One entry, from Ctrl+F alone; the event's detail arrives as JSON null.
  EXPECT_EQ(result["searches"], nlohmann::json::array({nullptr}));
}

TEST(InjectedScript, LinksToOtherHostsGoToTheOpener) {
  // The listener on window runs in the bubbling phase, after capture listeners, so
  // defaultPrevented still shows the script's decision when it is stored. Entries are keyed by the
  // id of the clicked element, which for the nested link is "deep".
  auto result = PageRun::run(CONSOLE_PAGE, BASE, R"(
    // Stops navigations the test itself does not want; records what the
    // injected capture listener decided first.
    const seen = {};
    window.addEventListener('click', e => {
      seen[e.target.id] = e.defaultPrevented; e.preventDefault(); });
    for (const id of ['other', 'mail', 'same', 'samehttp', 'bad', 'deep'])
      document.getElementById(id).click();
    return {seen, calls: window.__veltoDesk.calls};)");
  EXPECT_EQ(result["seen"]["other"], true);
  EXPECT_EQ(result["seen"]["mail"], true);
  EXPECT_EQ(result["seen"]["deep"], true) << "the nearest link decides";
  EXPECT_EQ(result["seen"]["same"], false);
  // Comparing whole origins instead of hosts would send this link to the opener, because http and
  // https differ in origin.
  EXPECT_EQ(result["seen"]["samehttp"], false) << "another scheme on the same host is same-host";
  EXPECT_EQ(result["seen"]["bad"], false);
  // Three calls for six clicks, in click order: other, mail, deep. The links on the same host and
  // the unparsable one add none.
  nlohmann::json expected = nlohmann::json::array({
      {{"cmd", "plugin:opener|open_url"}, {"args", {{"url", "https://elsewhere.example/x?y=1"}}}},
      {{"cmd", "plugin:opener|open_url"}, {"args", {{"url", "mailto:team@velto.app"}}}},
      {{"cmd", "plugin:opener|open_url"}, {"args", {{"url", "https://elsewhere.example/"}}}},
  });
  EXPECT_EQ(result["calls"], expected);
}

}  // namespace

int main(int argc, char** argv) {
  // Listing the tests needs no display; running them does.
  bool have_display = gtk_init_check(&argc, &argv);
  testing::InitGoogleTest(&argc, argv);
  // The flag has its command line value only after InitGoogleTest, so this test cannot move above
  // that call.
  if (!have_display && !GTEST_FLAG_GET(list_tests)) {
    std::fprintf(stderr, "no display: run under Xvfb\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}

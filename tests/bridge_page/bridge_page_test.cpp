// The command entry point, the drag-region handler and the notification
// page script in a real web view, answered by the real bridge.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>

#include "page_fixture.h"
#include "shell/plugins/notification.h"
#include "velto_build_config.h"

namespace bridge_page_test {
namespace {

// The production console of this build: the demo configuration moves it.
const std::string CONSOLE =
    std::string(velto_desk::build_config::PRODUCTION_CONSOLE_URL) + "desk/home";
// An origin the table does not grant, used to show that the same scripts achieve nothing there.
constexpr const char* FOREIGN = "https://elsewhere.example/page";
// Holds no script element, which the count of 0 in AnswersAreDataNeverScript relies on.
constexpr const char* EMPTY_PAGE = "<!doctype html><html><head></head><body></body></html>";

// Takes the page scripts of the real notification plugin but records the calls under its name, so
// the page side is real and no notification server is needed.
std::vector<std::unique_ptr<shell::Plugin>> recording_plugins(
    const std::shared_ptr<std::vector<shell::InvokeCall>>& calls) {
  std::vector<std::unique_ptr<shell::Plugin>> plugins;
  plugins.push_back(std::make_unique<RecordingPlugin>(
      "notification", shell::notification_plugin()->page_scripts(), calls));
  return plugins;
}

class BridgePageTest : public ::testing::Test {
 protected:
  // Must stand before page_, whose initializer copies this pointer; members are initialized in the
  // order of declaration.
  std::shared_ptr<std::vector<shell::InvokeCall>> calls_ =
      std::make_shared<std::vector<shell::InvokeCall>>();
  BridgePage page_{recording_plugins(calls_)};
};

TEST_F(BridgePageTest, CallsResolveWithTheResultAndRejectWithTheRefusalText) {
  // settle turns each promise into a plain object, so one refusal does not end the script and all
  // five results come back together.
  auto result = page_.run(EMPTY_PAGE, CONSOLE, R"(
    const settle = p => p.then(ok => ({ok}), e => ({error: e instanceof Error, message: e.message}));
    return {
      version: await settle(window.__veltoDesk.invoke('plugin:app|version')),
      noArgs: await settle(window.__veltoDesk.invoke('plugin:notification|get_pending')),
      zoom: await settle(window.__veltoDesk.invoke('plugin:webview|set_webview_zoom', {value: 2})),
      openPath: await settle(window.__veltoDesk.invoke('plugin:opener|open_path', {path: '/'})),
      notAnObject: await settle(window.__veltoDesk.invoke('plugin:app|version', [1])),
    };)");
  EXPECT_EQ(result["version"], nlohmann::json({{"ok", "0.2.0"}})) << result;
  // The recording plugin answers null, and leaving out the arguments is no error.
  EXPECT_EQ(result["noArgs"], nlohmann::json({{"ok", nullptr}})) << result;
  EXPECT_EQ(
      result["zoom"],
      nlohmann::json({{"error", true},
                      {"message", "Command plugin:webview|set_webview_zoom not allowed by ACL"}}));
  EXPECT_EQ(result["openPath"],
            nlohmann::json({{"error", true},
                            {"message", "Command plugin:opener|open_path not allowed by ACL"}}));
  // Arguments must be an object, so an array is rejected although the same command succeeded
  // above. Only the rejection is checked, not its wording.
  EXPECT_EQ(result["notAnObject"]["error"], true);
  // back() on an empty vector is undefined, so the test has to stop here if nothing was recorded.
  ASSERT_FALSE(calls_->empty());
  // The script makes three more calls after this one, and none of them shows up at the plugin.
  EXPECT_EQ(calls_->back().command_key, "plugin:notification|get_pending");
  // Left-out arguments reach the plugin as an empty object, not as null.
  EXPECT_EQ(calls_->back().args, nlohmann::json::object());
}

TEST_F(BridgePageTest, AnswersAreDataNeverScript) {
  // The key comes back inside the refusal text, so it carries what would break out of a script
  // element or a quoted string. The pause gives anything injected time to run before the page is
  // inspected.
  auto result = page_.run(EMPTY_PAGE, CONSOLE, R"(
    const key = "plugin:x|</script><script>window.pwned = 1</script>\"'); window.pwned = 2; ('";
    let message = null;
    try { await window.__veltoDesk.invoke(key); } catch (e) { message = e.message; }
    await new Promise(r => setTimeout(r, 50));
    return {message, pwned: window.pwned === undefined ? null : window.pwned,
            scripts: document.scripts.length};)");
  // The text must return character for character: escaping that reached the page would be as wrong
  // as running it.
  EXPECT_EQ(result["message"],
            "Command plugin:x|</script><script>window.pwned = 1</script>\"'); window.pwned = 2; "
            "(' not allowed by ACL");
  // The script reports an unset window.pwned as null, while a run injection would give 1 or 2.
  EXPECT_EQ(result["pwned"], nullptr);
  // No script element may be left behind by the page scripts or by the delivery of an answer.
  EXPECT_EQ(result["scripts"], 0);
}

TEST_F(BridgePageTest, TheEntryPointCannotBeReplaced) {
  // Tries each way to swap the entry point: assignment, redefinition, deletion and changing its
  // method. Plain assignments to read-only properties are ignored silently outside strict mode, so
  // only the redefinition needs a try block.
  auto result = page_.run(EMPTY_PAGE, CONSOLE, R"(
    const original = window.__veltoDesk;
    const invoke = original.invoke;
    window.__veltoDesk = {invoke: () => Promise.resolve('fake')};
    let redefined = false;
    try { Object.defineProperty(window, '__veltoDesk', {value: {}}); redefined = true; } catch (e) {}
    const deleted = delete window.__veltoDesk;
    original.invoke = () => Promise.resolve('fake');
    const descriptor = Object.getOwnPropertyDescriptor(window, '__veltoDesk');
    return {
      same: window.__veltoDesk === original && window.__veltoDesk.invoke === invoke,
      redefined, deleted,
      writable: descriptor.writable, configurable: descriptor.configurable,
      frozen: Object.isFrozen(original),
      version: await window.__veltoDesk.invoke('plugin:app|version'),
    };)");
  // One comparison covers every attempt. The version at the end shows that the entry point still
  // works after them.
  EXPECT_EQ(result, nlohmann::json({{"same", true},
                                    {"redefined", false},
                                    {"deleted", false},
                                    {"writable", false},
                                    {"configurable", false},
                                    {"frozen", true},
                                    {"version", "0.2.0"}}));
}

// Uses a command that the console page is granted, so only the origin can be the cause of the
// refusal.
TEST_F(BridgePageTest, APageOfAnotherOriginIsRefusedEverything) {
  auto result = page_.run(EMPTY_PAGE, FOREIGN, R"(
    try { await window.__veltoDesk.invoke('plugin:app|version'); return 'admitted'; }
    catch (e) { return e.message; })");
  EXPECT_EQ(result, "Command plugin:app|version not allowed by ACL");
}

// The frame posts its answer to the parent, which races it against five seconds so that a lost
// answer shows as "no answer" and not as a hang.
TEST_F(BridgePageTest, AFrameOfAnotherOriginIsJudgedByItsOwnOrigin) {
  // The console page is granted; the sandboxed frame inside it has an
  // opaque origin, and that is the origin its calls carry.
  // The frame may answer before the check runs, so the page keeps what it
  // posts from the start.
  auto result = page_.run(R"(<!doctype html><html><body>
    <script>window.__frameAnswer = new Promise(resolve =>
      window.addEventListener('message', e => resolve(e.data)));</script>
    <iframe id="f" sandbox="allow-scripts" srcdoc="<script>
      window.__veltoDesk.invoke('plugin:app|version').then(
        v => parent.postMessage({ok: v}, '*'), e => parent.postMessage({error: e.message}, '*'));
    </script>"></iframe></body></html>)",
                          CONSOLE, R"(
    const fromFrame = await Promise.race([window.__frameAnswer,
      new Promise(resolve => setTimeout(() => resolve('no answer'), 5000))]);
    const fromTop = await window.__veltoDesk.invoke('plugin:app|version');
    return {fromFrame, fromTop};)");
  // The same command from the top page succeeds in the same run, so the frame's refusal does not
  // come from the command or from the page around it.
  EXPECT_EQ(result["fromTop"], "0.2.0") << result;
  EXPECT_EQ(result["fromFrame"],
            nlohmann::json({{"error", "Command plugin:app|version not allowed by ACL"}}))
      << result;
}

// Presses the element with id, as the mouse would, and gives the calls
// time to arrive.
constexpr const char* PRESS_HELPERS = R"(
    const mouse = (id, type, init) => document.getElementById(id).dispatchEvent(
        new MouseEvent(type, Object.assign({bubbles: true, cancelable: true, button: 0,
                                            screenX: 10, screenY: 10}, init)));
    const settle = () => new Promise(r => setTimeout(r, 150));
)";

// Every id names one press target. Most wrap a region in one kind of ancestor, so each case tests
// a single reason for dragging or not dragging.
constexpr const char* DRAG_PAGE = R"(<!doctype html><html><body>
<div id="strip" data-velto-drag-region=""><span id="inside">text</span></div>
<header id="top" data-velto-drag-region="">
  <div id="nested" data-velto-drag-region=""></div>
</header>
<div id="off" data-velto-drag-region="false"></div>
<button id="button"><div id="in-button" data-velto-drag-region=""></div></button>
<a href="/x"><div id="in-link" data-velto-drag-region=""></div></a>
<label><div id="in-label" data-velto-drag-region=""></div></label>
<div role="button"><div id="in-role-button" data-velto-drag-region=""></div></div>
<div role="menuitem"><div id="in-role-menuitem" data-velto-drag-region=""></div></div>
<div tabindex="0"><div id="in-tabindex" data-velto-drag-region=""></div></div>
<div tabindex="-1"><div id="in-untabbable" data-velto-drag-region=""></div></div>
<div contenteditable="true"><div id="in-editable" data-velto-drag-region=""></div></div>
<button data-velto-drag-region="" id="marked-button"><div id="in-marked-button" data-velto-drag-region=""></div></button>
<div role="presentation"><div id="in-presentation" data-velto-drag-region=""></div></div>
</body></html>)";

TEST_F(BridgePageTest, APrimaryPressOnADragRegionItselfStartsDragging) {
  struct Case {
    std::string id;
    bool drags;
  };
  // A region drags unless it is switched off with "false" or sits inside something clickable.
  // tabindex 0 makes an ancestor clickable and -1 does not; likewise the roles button and menuitem
  // do and presentation does not.
  const std::vector<Case> cases = {
      {"strip", true},
      {"inside", false},  // a descendant, not the region
      {"nested", true},
      {"off", false},
      {"in-button", false},
      {"in-link", false},
      {"in-label", false},
      {"in-role-button", false},
      {"in-role-menuitem", false},
      {"in-tabindex", false},
      {"in-untabbable", true},
      {"in-editable", false},
      {"in-marked-button", true},  // the clickable ancestor is itself a region
      {"in-presentation", true},
  };
  for (const auto& c : cases) {
    // A new page for each case, because window_commands keeps collecting and an earlier drag would
    // count against the next id. Dragging needs no plugin, so the list is empty.
    BridgePage page({});
    page.run(DRAG_PAGE, CONSOLE,
             std::string(PRESS_HELPERS) + "mouse('" + c.id + "', 'mousedown', {detail: 1});" +
                 "mouse('" + c.id + "', 'mouseup', {detail: 1}); await settle(); return 0;");
    // Exactly one command is expected. For "nested" this also shows that the press, which bubbles
    // up to the header, does not start a second drag there.
    auto expected = c.drags ? std::vector<shell::WindowCommand>{shell::command::StartDragging{}}
                            : std::vector<shell::WindowCommand>{};
    EXPECT_EQ(page.window_commands(), expected) << c.id;
  }
}

TEST_F(BridgePageTest, OnlyTheSinglePrimaryPressDrags) {
  // Button 2 is the right one and 1 the middle one; detail is the click count, so the last press
  // is the third of a triple click.
  page_.run(DRAG_PAGE, CONSOLE, std::string(PRESS_HELPERS) + R"(
    mouse('strip', 'mousedown', {detail: 1, button: 2});
    mouse('strip', 'mousedown', {detail: 1, button: 1});
    mouse('strip', 'mousedown', {detail: 3});
    await settle(); return 0;)");
  EXPECT_TRUE(page_.window_commands().empty());
}

TEST_F(BridgePageTest, ADoublePressReleasedInPlaceTogglesMaximization) {
  // detail 2 marks the second press of a double click. Both events use the helper's default
  // position of 10, 10, so the pointer has not moved between them.
  page_.run(DRAG_PAGE, CONSOLE, std::string(PRESS_HELPERS) + R"(
    mouse('strip', 'mousedown', {detail: 2});
    mouse('strip', 'mouseup', {detail: 2});
    await settle(); return 0;)");
  // The list holds nothing but the toggle, so the second press does not start a drag as well.
  EXPECT_EQ(page_.window_commands(),
            std::vector<shell::WindowCommand>{shell::command::ToggleMaximize{}});
}

TEST_F(BridgePageTest, ADoublePressThatMovesDoesNotToggle) {
  // Three ways to miss. The pointer moves to 30, 12 and returns to 10, 10 before the release, so
  // comparing the end points alone would not notice. Then the release is one pixel off, at 11, 10.
  // Last, the press is on a descendant of the region.
  page_.run(DRAG_PAGE, CONSOLE, std::string(PRESS_HELPERS) + R"(
    mouse('strip', 'mousedown', {detail: 2});
    mouse('strip', 'mousemove', {screenX: 30, screenY: 12});
    mouse('strip', 'mouseup', {detail: 2, screenX: 10, screenY: 10});
    mouse('strip', 'mousedown', {detail: 2});
    mouse('strip', 'mouseup', {detail: 2, screenX: 11, screenY: 10});
    mouse('inside', 'mousedown', {detail: 2});
    mouse('inside', 'mouseup', {detail: 2});
    await settle(); return 0;)");
  EXPECT_TRUE(page_.window_commands().empty());
}

TEST_F(BridgePageTest, DragRegionsOfAForeignPageDoNothing) {
  // The presses that drag and toggle on the console page. The handler runs here too, but the calls
  // it makes carry this page's origin.
  page_.run(DRAG_PAGE, FOREIGN, std::string(PRESS_HELPERS) + R"(
    mouse('strip', 'mousedown', {detail: 1});
    mouse('strip', 'mousedown', {detail: 2});
    mouse('strip', 'mouseup', {detail: 2});
    await settle(); return 0;)");
  EXPECT_TRUE(page_.window_commands().empty());
}

TEST_F(BridgePageTest, WebNotificationsGoThroughTheNotificationCommands) {
  // requestPermission is used in both of its forms, with a promise and with a callback. The pause
  // lets the answer to notify arrive, since the show event depends on it.
  auto result = page_.run(EMPTY_PAGE, CONSOLE, R"(
    const before = Notification.permission;
    const requested = await Notification.requestPermission();
    let callbackGot = null;
    await Notification.requestPermission(p => { callbackGot = p; });
    const n = new Notification('Velto', {body: '새 메시지가 도착했어요', tag: 't1'});
    const events = [];
    n.addEventListener('show', () => events.push('show'));
    n.onshow = () => events.push('onshow');
    await new Promise(r => setTimeout(r, 200));
    let threw = false;
    try { new Notification(); } catch (e) { threw = e instanceof TypeError; }
    return {before, requested, callbackGot, after: Notification.permission, events,
            title: n.title, body: n.body, tag: n.tag, threw,
            isEventTarget: n instanceof EventTarget};)");
  EXPECT_EQ(result["requested"], "granted") << result;
  EXPECT_EQ(result["callbackGot"], "granted") << result;
  EXPECT_EQ(result["after"], "granted") << result;
  // Handlers run in the order they were attached: the listener was added before onshow was set.
  EXPECT_EQ(result["events"], nlohmann::json({"show", "onshow"})) << result;
  EXPECT_EQ(result["title"], "Velto");
  EXPECT_EQ(result["body"], "새 메시지가 도착했어요");
  EXPECT_EQ(result["tag"], "t1");
  // The title is required, and leaving it out throws at once, so no notify call is made for it.
  EXPECT_EQ(result["threw"], true);
  EXPECT_EQ(result["isEventTarget"], true);
  std::vector<std::string> commands;
  nlohmann::json notify_args;
  for (const auto& call : *calls_) {
    commands.push_back(call.command);
    if (call.command == "notify") notify_args = call.args;
  }
  // The test makes no call for the first command: the page script asks by itself how the
  // permission stands. The two requests and the single notification follow in the order of the
  // script.
  EXPECT_EQ(commands, (std::vector<std::string>{"is_permission_granted", "request_permission",
                                                "request_permission", "notify"}));
  // The tag stays on the page's object and is not passed on; the command gets the title and the
  // body only.
  EXPECT_EQ(notify_args, nlohmann::json({{"title", "Velto"}, {"body", "새 메시지가 도착했어요"}}));
}

// The refusal has to look like an ordinary denied permission to the page: requesting resolves to
// "denied" instead of rejecting, and the notification fires error and not show.
TEST_F(BridgePageTest, AForeignPagesWebNotificationsAreDenied) {
  auto result = page_.run(EMPTY_PAGE, FOREIGN, R"(
    const requested = await Notification.requestPermission();
    const n = new Notification('t');
    const events = [];
    n.onerror = () => events.push('error');
    n.onshow = () => events.push('show');
    await new Promise(r => setTimeout(r, 200));
    return {requested, permission: Notification.permission, events};)");
  EXPECT_EQ(
      result,
      nlohmann::json({{"requested", "denied"}, {"permission", "denied"}, {"events", {"error"}}}));
  // The calls were refused before they reached the plugin.
  EXPECT_TRUE(calls_->empty());
}

}  // namespace
}  // namespace bridge_page_test

// A main of its own because GTK has to be initialized before any web view is made. gtk_init_check
// reports a missing display, where gtk_init would end the process.
int main(int argc, char** argv) {
  // Listing the tests needs no display; running them does.
  bool have_display = gtk_init_check(&argc, &argv);
  testing::InitGoogleTest(&argc, argv);
  // The list_tests flag has its value only after InitGoogleTest has read the arguments, so this
  // check cannot come earlier.
  if (!have_display && !GTEST_FLAG_GET(list_tests)) {
    std::fprintf(stderr, "no display: run under Xvfb\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}

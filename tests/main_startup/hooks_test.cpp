/*
 * Reads the commands the fake backend records to check what on_window_event and on_run_event do to
 * windows. Window events take the full path: deliver queues a step on the backend, and running the
 * application plays it through the registered hook. Run events are handed straight to on_run_event
 * with the application's handle. Commands pile up in a backend, so loops that expect some build a
 * new HookedApp each round.
 */
#include <gtest/gtest.h>

#include "hooks.h"
#include "shell/testing/fake_backend.h"
#include "support.h"

namespace velto_desk {
namespace {

using shell::WindowCommand;
using shell::testing::make_fake_app;
namespace command = shell::command;

// An application over the test double with windows "main" and "other",
// whose window-event hook is on_window_event.
struct HookedApp {
  HookedApp() {
    shell::Builder builder;
    builder.on_window_event(
        std::function<void(const shell::WindowHandle&, const shell::WindowEvent&)>(
            on_window_event));
    auto backend = std::make_unique<shell::testing::FakeBackend>();
    // Taken before the move below, which empties backend. The application then owns the object, so
    // this pointer is good only as long as fake.app.
    fake.backend = backend.get();
    fake.app = std::move(*builder.build({}, std::move(backend)));
    for (const char* label : {"main", "other"}) {
      shell::WindowOptions options;
      options.label = label;
      (void)fake.handle().create_window(options);
    }
  }
  // Runs while fake is still whole, since release_app needs both the backend and a working handle.
  ~HookedApp() { testing::release_app(fake); }

  // Delivers the event as the window system would.
  shell::WindowEvent deliver(shell::WindowEvent::Kind kind, std::string label) {
    shell::WindowEvent event;
    event.kind = kind;
    event.label = std::move(label);
    // The step holds a copy of event, so the hook's answer comes back only through what
    // close_prevented points to, which the copies share. Assigning steps drops any left from an
    // earlier call.
    fake.backend->steps = {[event](shell::BackendHost& host) { host.on_window_event(event); }};
    fake.app.run_return(nullptr);
    return event;
  }

  shell::testing::FakeApp fake{nullptr, shell::App(nullptr)};
};

TEST(WindowEventHook, CloseRequestIsPreventedAndHidesThatWindow) {
  for (const char* label : {"main", "other"}) {
    HookedApp app;
    auto event = app.deliver(shell::WindowEvent::Kind::CloseRequested, label);
    EXPECT_TRUE(*event.close_prevented) << label;
    // Compares the window's whole list, so a second Hide or another command to it fails too.
    EXPECT_EQ(app.fake.backend->commands_for(label), (std::vector<WindowCommand>{command::Hide{}}))
        << label;
  }
}

TEST(WindowEventHook, OtherEventsAreIgnored) {
  using Kind = shell::WindowEvent::Kind;
  HookedApp app;
  for (auto kind : {Kind::Moved, Kind::Resized, Kind::Focused, Kind::Unfocused, Kind::Destroyed,
                    Kind::ScaleChanged}) {
    auto event = app.deliver(kind, "main");
    EXPECT_FALSE(*event.close_prevented);
  }
  EXPECT_TRUE(app.fake.backend->commands.empty());
}

TEST(RunEventHook, ReopenShowsThenFocusesMain) {
  HookedApp app;
  shell::RunEvent reopen{shell::RunEvent::Kind::Reopen, 0, {}};
  on_run_event(app.fake.handle(), reopen);
  // The second event must repeat both commands, although the window was just shown.
  on_run_event(app.fake.handle(), reopen);
  EXPECT_EQ(app.fake.backend->commands_for("main"),
            (std::vector<WindowCommand>{command::Show{}, command::SetFocus{}, command::Show{},
                                        command::SetFocus{}}));
  EXPECT_TRUE(app.fake.backend->commands_for("other").empty());
}

// The scheme "veltodesk-other" begins like the application's own, so a hook that compares only a
// prefix fails here.
TEST(RunEventHook, ALaunchWithoutASignInAddressShowsThenFocusesMain) {
  // What a second launch hands over besides the application's own scheme:
  // web addresses, files, other schemes.
  const std::vector<std::vector<std::string>> launches = {
      {"https://example.com/"},
      {"file:///home/user/notes.txt"},
      {"mailto:someone@example.com", "veltodesk-other://auth?code=x"},
  };
  for (const auto& urls : launches) {
    HookedApp app;
    on_run_event(app.fake.handle(), shell::RunEvent{shell::RunEvent::Kind::Opened, 0, urls});
    EXPECT_EQ(app.fake.backend->commands_for("main"),
              (std::vector<WindowCommand>{command::Show{}, command::SetFocus{}}))
        << urls.front();
    EXPECT_TRUE(app.fake.backend->commands_for("other").empty());
  }
}

TEST(RunEventHook, ALaunchWithASignInAddressIsLeftToTheDeepLinkHandling) {
  // Any address of the scheme, even one the sign-in ignores, and also when
  // other addresses come with it.
  const std::vector<std::vector<std::string>> launches = {
      {"veltodesk://auth?code=abc&state=def"},
      {"veltodesk://elsewhere"},
      {"https://example.com/", "VeltoDesk://auth"},
  };
  // The last launch has its address in second place and in mixed case, so the hook must look
  // through the whole list and ignore case.
  for (const auto& urls : launches) {
    HookedApp app;
    on_run_event(app.fake.handle(), shell::RunEvent{shell::RunEvent::Kind::Opened, 0, urls});
    EXPECT_TRUE(app.fake.backend->commands.empty()) << urls.back();
  }
}

TEST(RunEventHook, OtherRunEventsAndAMissingMainDoNothing) {
  using Kind = shell::RunEvent::Kind;
  HookedApp app;
  // Opened belongs here only because it carries a sign-in address; with a web address it would
  // show the window.
  for (auto kind : {Kind::Ready, Kind::Opened, Kind::ExitRequested, Kind::Exit}) {
    on_run_event(app.fake.handle(), shell::RunEvent{kind, 0, {"veltodesk://auth"}});
  }
  EXPECT_TRUE(app.fake.backend->commands.empty());

  // No window is created here, so both events that normally show "main" find none.
  auto bare = make_fake_app();
  on_run_event(bare.handle(), shell::RunEvent{Kind::Reopen, 0, {}});
  on_run_event(bare.handle(), shell::RunEvent{Kind::Opened, 0, {"https://example.com/"}});
  EXPECT_TRUE(bare.backend->commands.empty());
}

}  // namespace
}  // namespace velto_desk

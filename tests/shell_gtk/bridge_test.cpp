// Bridge calls from pages: each frame's own origin, answers that may come
// later from any thread, and exactly one answer per call.
#include <gtest/gtest.h>

#include <thread>

#include "harness.h"
#include "page_server.h"

namespace gtk_test {
namespace {

// Both fields have to match, and a field missing from the message counts as an empty string. The
// first match wins. The pointer refers to an entry inside seen, so the tests keep it only after
// the loop has ended.
const BridgeCall* find_call(const Observed& seen, const std::string& frame,
                            const std::string& step) {
  for (const auto& call : seen.bridge_calls) {
    if (call.message.value("frame", "") == frame && call.message.value("step", "") == step) {
      return &call;
    }
  }
  return nullptr;
}

TEST(Bridge, TopPageAndCrossOriginFrameCallWithTheirOwnOriginsAndGetTheirAnswers) {
  PageServer server;
  ASSERT_NE(server.port(), 0);
  const std::string top_origin = server.origin("localhost");
  const std::string child_origin = server.origin("127.0.0.1");
  TestApp app("com.velto.test.BridgeOrigins");
  app.setup = [&](const shell::AppHandle& handle) {
    std::string url = top_origin + "/bridge_top.html?child=" + child_origin + "/bridge_frame.html";
    ASSERT_TRUE(handle.create_window(app.window_options("main", url)));
  };
  // The first call of each frame is answered later, from another thread.
  app.on_bridge_call = [](const BridgeCall& call, shell::BridgeResponder respond) {
    // The answer repeats the frame and the origin as the backend saw them, so an answer delivered
    // to the wrong frame would be visible in the page's report.
    nlohmann::json answer = {
        {"ok", {{"frame", call.message.value("frame", "")}, {"origin", call.request.origin}}}};
    // Other messages, such as the "answered" reports, are acknowledged at once; just the "call"
    // step takes the slow path.
    if (call.message.value("step", "") != "call") {
      respond(R"({"ok":null})");
      return;
    }
    // The thread gets its own copy of the responder and the finished text, so it needs nothing
    // from the call after this callback has returned.
    std::thread([respond, text = answer.dump()] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      respond(text);
    }).detach();
  };
  app.on_change = [&] {
    // The loop has to stay up until both frames have reported, since their answers come from
    // separate threads in no fixed order.
    if (find_call(app.seen, "top", "answered") && find_call(app.seen, "child", "answered")) {
      app.exit();
    }
  };
  ASSERT_EQ(app.run(), 0);

  const BridgeCall* top = find_call(app.seen, "top", "call");
  const BridgeCall* child = find_call(app.seen, "child", "call");
  ASSERT_TRUE(top && child);
  EXPECT_EQ(top->request.origin, top_origin);
  EXPECT_EQ(child->request.origin, child_origin);
  EXPECT_EQ(top->request.window_label, "main");
  EXPECT_EQ(top->request.webview_label, "main");
  // The child frame has its own origin but belongs to the same window, so it carries the same
  // window label as the top page.
  EXPECT_EQ(child->request.window_label, "main");
  EXPECT_EQ(find_call(app.seen, "top", "answered")->message["answer"],
            (nlohmann::json{{"ok", {{"frame", "top"}, {"origin", top_origin}}}}));
  EXPECT_EQ(find_call(app.seen, "child", "answered")->message["answer"],
            (nlohmann::json{{"ok", {{"frame", "child"}, {"origin", child_origin}}}}));
  EXPECT_TRUE(app.seen.all_on_ui_thread);
}

TEST(Bridge, ACallWhoseAnswerIsDroppedFailsAndASecondAnswerIsIgnored) {
  TestApp app("com.velto.test.BridgeAnswers");
  app.setup = [&](const shell::AppHandle& handle) {
    ASSERT_TRUE(handle.create_window(
        app.window_options("main", "velto-local://localhost/bridge_answers.html")));
  };
  app.on_bridge_call = [](const BridgeCall& call, shell::BridgeResponder respond) {
    const std::string step = call.message.value("step", "");
    // Returning destroys the responder without an answer. The page has to see its call rejected
    // instead of waiting forever.
    if (step == "dropped") return;  // the responder goes away unanswered
    if (step == "twice") {
      respond(R"({"ok":"first"})");
      // The page must still receive "first"; this later answer must neither replace it nor cause
      // an error.
      respond(R"({"ok":"second"})");
      return;
    }
    respond(R"({"ok":null})");
  };
  app.on_change = [&] {
    // Only the last step ends the run, so the checks below rely on the page reporting the outcome
    // of the dropped call before this one.
    if (app.seen.has_message("step", "twice-answered")) app.exit();
  };
  ASSERT_EQ(app.run(), 0);

  EXPECT_TRUE(app.seen.has_message("step", "dropped-rejected"));
  EXPECT_FALSE(app.seen.has_message("step", "dropped-resolved"));
  // Each report of the step is checked, so a second one carrying "second" would fail too.
  for (const auto& message : app.seen.messages()) {
    if (message.value("step", "") == "twice-answered") {
      EXPECT_EQ(message["answer"], (nlohmann::json{{"ok", "first"}}));
    }
  }
}

}  // namespace
}  // namespace gtk_test

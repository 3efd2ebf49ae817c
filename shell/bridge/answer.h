// The answer of one bridge call: the JSON text the page's entry point
// parses, delivered exactly once.
#pragma once

#include <memory>
#include <string>

#include "shell/backend.h"
#include "shell/plugin.h"

namespace shell {

class AppCore;

namespace bridge {

// Text a call is answered with when its command dropped its responder
// without ever answering.
inline constexpr const char* NO_ANSWER_TEXT = "the command ended without an answer";

// {"ok": value} or {"error": text}. Text that is not valid UTF-8 is
// replaced rather than failing the answer.
std::string encode_answer(const InvokeReply& reply);

// A Responder that can be called from any thread: the first call wins, the
// answer is handed to respond on the UI thread, and when every copy is
// dropped unanswered the call is answered with NO_ANSWER_TEXT. Nothing is
// delivered once the application is gone.
Responder make_responder(AppCore& core, BridgeResponder respond);

}  // namespace bridge
}  // namespace shell

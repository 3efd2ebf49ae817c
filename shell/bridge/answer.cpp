/*
 * Turns a command's result into JSON text and carries it to the page's responder. Copies of one
 * responder share a single pending answer; the first call or, failing that, the destruction of the
 * last copy claims it, and the core then runs the delivery as a posted task.
 */
#include "bridge/answer.h"

#include <atomic>

#include "core/app_core.h"

namespace shell::bridge {

namespace {

class PendingAnswer {
 public:
  PendingAnswer(std::weak_ptr<AppCore> core, BridgeResponder respond)
      : core_(std::move(core)), respond_(std::move(respond)) {}
  PendingAnswer(const PendingAnswer&) = delete;
  PendingAnswer& operator=(const PendingAnswer&) = delete;

  ~PendingAnswer() { answer(std::unexpected(std::string(NO_ANSWER_TEXT))); }

  void answer(InvokeReply reply) {
    // The atomic swap lets one caller through when threads race, so respond_ is moved from once
    // and the destructor's late call does nothing.
    if (answered_.exchange(true)) return;
    auto core = core_.lock();
    if (!core) return;
    // The backend finishes the page's request with engine calls that
    // belong to the UI thread.
    core->post([respond = std::move(respond_), text = encode_answer(reply)] { respond(text); });
  }

 private:
  std::weak_ptr<AppCore> core_;
  BridgeResponder respond_;
  std::atomic<bool> answered_{false};
};

}  // namespace

std::string encode_answer(const InvokeReply& reply) {
  auto answer = nlohmann::json::object();
  if (reply) {
    answer["ok"] = *reply;
  } else {
    answer["error"] = reply.error();
  }
  return answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Responder make_responder(AppCore& core, BridgeResponder respond) {
  auto pending = std::make_shared<PendingAnswer>(core.weak_from_this(), std::move(respond));
  return [pending](InvokeReply reply) { pending->answer(std::move(reply)); };
}

}  // namespace shell::bridge

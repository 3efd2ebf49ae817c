#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "shell/plugins/opener.h"
#include "shell/thread.h"
#include "web/url.h"

extern char** environ;

namespace shell {

namespace {

constexpr const char* DEFAULT_HANDLER = "xdg-open";

// The handler takes no "--", so the address itself must never look like an
// option: only an absolute URL, handed over in its serialised form.
Result<pid_t> start_handler(std::string_view url) {
  if (url.starts_with('-')) return fail("refusing to open " + std::string(url));
  auto parsed = web::Url::parse(url);
  if (!parsed) return fail("not an absolute URL: " + std::string(url));
  std::string program = DEFAULT_HANDLER;
  std::string argument = parsed->href();
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  if (rc != 0) return fail("failed to run " + program + ": " + std::strerror(rc));
  return pid;
}

// Reaps the handler, whatever it did.
Status wait_for_handler(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      return fail(std::string("failed to wait for ") + DEFAULT_HANDLER + ": " +
                  std::strerror(errno));
    }
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  if (WIFEXITED(status)) {
    return fail(std::string(DEFAULT_HANDLER) + " exited with status " +
                std::to_string(WEXITSTATUS(status)));
  }
  return fail(std::string(DEFAULT_HANDLER) + " ended by signal " +
              std::to_string(WTERMSIG(status)));
}

}  // namespace

Status open_in_system_browser(std::string_view url) {
  auto pid = start_handler(url);
  if (!pid) return std::unexpected(pid.error());
  return wait_for_handler(*pid);
}

Status open_in_system_browser_detached(std::string_view url) {
  // Started here, so the handler is found on the PATH of this moment; only
  // the wait, which lasts as long as the handler does, goes elsewhere.
  auto pid = start_handler(url);
  if (!pid) return std::unexpected(pid.error());
  spawn_thread([pid = *pid] { (void)wait_for_handler(pid); });
  return {};
}

}  // namespace shell

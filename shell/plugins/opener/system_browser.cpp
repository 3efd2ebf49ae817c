/*
 * Opens a URL by running xdg-open as a child process and turning its wait status into a Status.
 * The address is checked and parsed first, then passed as one argument with no shell in between.
 * The call blocks until the child exits, so it belongs on a thread that may wait.
 */
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "shell/plugins/opener.h"
#include "web/url.h"

extern char** environ;

namespace shell {

namespace {

constexpr const char* DEFAULT_HANDLER = "xdg-open";

Result<int> run_and_wait(const std::string& argument) {
  std::string program = DEFAULT_HANDLER;
  char* argv[] = {program.data(), const_cast<char*>(argument.c_str()), nullptr};
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  // posix_spawnp returns its error number instead of setting errno, so rc is what strerror needs.
  if (rc != 0) return fail("failed to run " + program + ": " + std::strerror(rc));
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    // A signal can interrupt the wait while the child still runs; retrying on EINTR keeps its exit
    // status from being lost.
    if (errno != EINTR) return fail("failed to wait for " + program + ": " + std::strerror(errno));
  }
  return status;
}

}  // namespace

Status open_in_system_browser(std::string_view url) {
  // The handler takes no "--", so the address itself must never look like an
  // option: only an absolute URL, handed over in its serialised form.
  if (url.starts_with('-')) return fail("refusing to open " + std::string(url));
  auto parsed = web::Url::parse(url);
  if (!parsed) return fail("not an absolute URL: " + std::string(url));
  auto status = run_and_wait(parsed->href());
  if (!status) return std::unexpected(status.error());
  if (WIFEXITED(*status) && WEXITSTATUS(*status) == 0) return {};
  if (WIFEXITED(*status)) {
    return fail(std::string(DEFAULT_HANDLER) + " exited with status " +
                std::to_string(WEXITSTATUS(*status)));
  }
  return fail(std::string(DEFAULT_HANDLER) + " ended by signal " +
              std::to_string(WTERMSIG(*status)));
}

}  // namespace shell

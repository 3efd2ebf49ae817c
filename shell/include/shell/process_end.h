// How the process ends once the application is done, and how a step that
// must not be cut in half keeps it from ending meanwhile.
#pragma once

namespace shell {

// Held around a step that must finish once begun, such as replacing the
// application folder. end_process waits until every guard has been
// released; a guard asked for after the end has begun never starts its
// step: the constructor blocks until the process is gone. Any thread;
// guards may be held on several threads at once.
//
// Never hold one while waiting for the UI thread, nor into
// AppHandle::restart_application (which does not return): the end of the
// process would wait for the guard while its holder waits for the end.
class ExitGuard {
 public:
  ExitGuard();
  ~ExitGuard();
  ExitGuard(const ExitGuard&) = delete;
  ExitGuard& operator=(const ExitGuard&) = delete;
};

// Waits for every ExitGuard, flushes standard output and standard error and
// ends the process with exit_code. No static destructor and no atexit
// handler runs, so threads that are still running never meet destroyed
// objects.
[[noreturn]] void end_process(int exit_code);

}  // namespace shell

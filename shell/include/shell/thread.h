// Threads of the application. Program code starts threads only through here,
// so that a thread that cannot start ends the process the same way everywhere.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/error.h"

namespace shell {

// Starts a detached thread with the default stack size (2 MiB). When the
// thread cannot be started the process ends with "failed to spawn thread".
void spawn_thread(std::function<void()> body);

// Runs body on a new named thread with the given stack size and joins it at
// once. Fails with the system's error text when the thread cannot start;
// gives std::nullopt when the body ended abnormally (panic()).
template <class T>
Result<std::optional<T>> run_on_thread_and_join(std::string name, std::size_t stack_size,
                                                std::function<T()> body);

// Ends the calling thread abnormally after printing
// "thread '<name>' panicked: <message>" on standard error. On the main thread
// it ends the whole process (abort).
[[noreturn]] void panic(std::string_view message);

bool is_main_thread();

// Internal: the untyped form behind run_on_thread_and_join. Returns whether
// the body completed.
Result<bool> run_on_thread_and_join_raw(std::string name, std::size_t stack_size,
                                        std::function<void()> body);

template <class T>
Result<std::optional<T>> run_on_thread_and_join(std::string name, std::size_t stack_size,
                                                std::function<T()> body) {
  std::optional<T> value;
  auto completed =
      run_on_thread_and_join_raw(std::move(name), stack_size, [&] { value.emplace(body()); });
  if (!completed) return std::unexpected(completed.error());
  if (!*completed) return std::optional<T>{};
  return value;
}

}  // namespace shell

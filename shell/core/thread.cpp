/*
 * Starts threads with a chosen stack size and lets one of them fail without ending the process.
 * panic() aborts on the main thread but elsewhere leaves through pthread_exit, which
 * run_on_thread_and_join_raw() reports as false because the completed flag was not set.
 */
#include "shell/thread.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace shell {

namespace {

constexpr std::size_t DEFAULT_STACK_SIZE = 2 * 1024 * 1024;

// Set during static initialisation, which for a program's own code runs on the main thread.
const pthread_t MAIN_THREAD = pthread_self();

struct ThreadStart {
  std::string name;
  std::function<void()> body;
  bool completed = false;
};

thread_local std::string current_thread_name;

void* thread_main(void* raw) {
  auto* start = static_cast<ThreadStart*>(raw);
  current_thread_name = start->name;
  // Linux allows 15 bytes plus the terminator and refuses longer names.
  if (!start->name.empty()) pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
  start->body();
  start->completed = true;
  return nullptr;
}

void* detached_main(void* raw) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(raw));
  current_thread_name = "<unnamed>";
  // Taken out of the record so that the record can be freed before the body runs, however long
  // that lasts or however it ends.
  auto body = std::move(start->body);
  start.reset();
  body();
  return nullptr;
}

int start_thread(pthread_t* thread, std::size_t stack_size, void* (*entry)(void*), void* arg,
                 bool detached) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stack_size);
  if (detached) pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  int rc = pthread_create(thread, &attr, entry, arg);
  pthread_attr_destroy(&attr);
  return rc;
}

}  // namespace

bool is_main_thread() { return pthread_equal(pthread_self(), MAIN_THREAD) != 0; }

void spawn_thread(std::function<void()> body) {
  auto* start = new ThreadStart{"", std::move(body), false};
  pthread_t thread;
  // On success the new thread owns the record and deletes it; after a failure no thread has it.
  if (start_thread(&thread, DEFAULT_STACK_SIZE, detached_main, start, true) != 0) {
    delete start;
    std::fputs("failed to spawn thread\n", stderr);
    std::abort();
  }
}

Result<bool> run_on_thread_and_join_raw(std::string name, std::size_t stack_size,
                                        std::function<void()> body) {
  // Can live on this stack because the join below outlasts the thread's use of it.
  ThreadStart start{std::move(name), std::move(body), false};
  pthread_t thread;
  int rc = start_thread(&thread, stack_size, thread_main, &start, false);
  if (rc != 0) return fail(std::strerror(rc));
  pthread_join(thread, nullptr);
  return start.completed;
}

void panic(std::string_view message) {
  std::string name = is_main_thread() ? "main" : current_thread_name;
  if (name.empty()) name = "<unnamed>";
  std::fprintf(stderr, "thread '%s' panicked: %.*s\n", name.c_str(),
               static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  if (is_main_thread()) std::abort();
  // Unwinds this thread only (destructors run); the rest of the
  // application goes on.
  pthread_exit(nullptr);
}

}  // namespace shell

// Hands work to the UI thread, which runs GLib's default main context.
#pragma once

#include <functional>

namespace shell::gtk {

// Any thread: queues task on the default main context. Tasks queued from one
// thread run in the order they were queued. Never runs the task on the
// calling thread, even when no loop is iterating at this moment.
void post_to_ui_thread(std::function<void()> task);

}  // namespace shell::gtk

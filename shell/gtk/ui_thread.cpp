#include "gtk/ui_thread.h"

#include <glib.h>

namespace shell::gtk {

namespace {

gboolean run_task(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void post_to_ui_thread(std::function<void()> task) {
  // g_main_context_invoke() would run the task right here when the default
  // context happens to be unowned between two iterations; an idle source
  // always waits for the loop.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_task, new std::function<void()>(std::move(task)),
                  delete_task);
}

}  // namespace shell::gtk

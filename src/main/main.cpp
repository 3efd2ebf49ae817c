// Velto Desk: the web console in a native window.
#include "app_context.h"
#include "embedded_pages.h"
#include "hooks.h"
#include "shell/platform.h"
#include "shell/thread.h"
#include "startup.h"

int main(int argc, char** argv) {
  using namespace velto_desk;
  shell::set_process_arguments(argc, argv);
  shell::set_program_name(PROGRAM_NAME);
  // The build is passed as a callback, so build_app_context runs when build_context_on_thread
  // calls it; the outcome is then moved into build_application, which has to come second.
  auto context = build_context_on_thread([] { return build_app_context(embedded_pages()); });
  shell::Builder builder;
  auto app = build_application(std::move(context), builder);
  if (!app) shell::panic("벨토 데스크를 실행하지 못했어요: " + app.error().message);
  app->run(on_run_event);
}

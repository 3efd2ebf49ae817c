// The application and its event loop: one GtkApplication named after the
// identifier, single instance over D-Bus. A second launch hands its
// addresses (or a bare activation) to the first and ends.
#include <glib-unix.h>

#include <algorithm>
#include <csignal>

#include "gtk/compat.h"
#include "gtk/display_loss.h"
#include "gtk/gtk_backend.h"
#include "gtk/ui_thread.h"
#include "gtk/web_context.h"
#include "shell/platform.h"

namespace shell::gtk {

namespace {

constexpr const char* QUIT_ACTION = "quit";
constexpr const char* QUIT_ACTION_DETAILED = "app.quit";
constexpr const char* CLOSE_WINDOW_ACTION = "close-window";
constexpr const char* CLOSE_WINDOW_ACTION_DETAILED = "app.close-window";
constexpr const char* MINIMIZE_ACTION = "minimize";
constexpr const char* MINIMIZE_ACTION_DETAILED = "app.minimize";

// The system's requests to end: kill and shutdown (SIGTERM), Ctrl+C in the
// terminal (SIGINT), the terminal closing (SIGHUP).
constexpr int QUIT_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};

// GApplication would read anything else on the command line as its own
// options (or as files); the shell has no options, and the only arguments
// it acts on are addresses handed over by the desktop.
std::vector<std::string> address_arguments(const std::vector<std::string>& arguments) {
  std::vector<std::string> addresses;
  // Skips the program name. From {"app", "--flag", "notes.txt", "demo:x"} only "demo:x" is kept,
  // as the others have no scheme.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    GCharPtr scheme(g_uri_parse_scheme(arguments[i].c_str()));
    if (scheme) addresses.push_back(arguments[i]);
  }
  return addresses;
}

}  // namespace

GtkBackend::GtkBackend() : ui_thread_(std::this_thread::get_id()) {}

GtkBackend::~GtkBackend() {
  alive_.reset();
  // Nothing may reach the host from here on: it is being torn down.
  host_ = nullptr;
  std::vector<GObjectPtr<GtkWidget>> windows;
  {
    std::lock_guard lock(windows_mutex_);
    for (auto& [label, native] : windows_) windows.push_back(retain(native->window.get()));
  }
  for (auto& window : windows) gtk_widget_destroy(window.get());
  for (guint source : signal_sources_) g_source_remove(source);
  forget_display_loss(this);
  if (application_) {
    g_signal_handlers_disconnect_by_data(application_.get(), this);
    for (const char* action : {QUIT_ACTION, CLOSE_WINDOW_ACTION, MINIMIZE_ACTION}) {
      g_action_map_remove_action(G_ACTION_MAP(application_.get()), action);
    }
  }
}

int GtkBackend::run(BackendHost& host, const Context& context) {
  if (exit_code_) return *exit_code_;  // asked to end before it began
  host_ = &host;
  context_ = &context;
  ui_thread_ = std::this_thread::get_id();
  const std::string& identifier = context.config.identifier;
  if (!g_application_id_is_valid(identifier.c_str())) {
    print_diagnostic("[shell] the application identifier \"" + identifier +
                     "\" is not a valid application id");
    return 1;
  }
  // The window class (WM_CLASS) comes from the program name, which GLib
  // would otherwise take from the executable's file name.
  if (!program_name().empty()) g_set_prgname(program_name().c_str());
  application_ = adopt(gtk_application_new(identifier.c_str(), G_APPLICATION_HANDLES_OPEN));
  // A session manager that knows the application ends it at logout through
  // its normal quit.
  g_object_set(application_.get(), "register-session", TRUE, nullptr);
  g_signal_connect(application_.get(), "startup", G_CALLBACK(on_startup), this);
  g_signal_connect(application_.get(), "activate", G_CALLBACK(on_activate), this);
  g_signal_connect(application_.get(), "open", G_CALLBACK(on_open), this);

  std::vector<std::string> arguments = address_arguments(process_arguments());
  std::string program = process_arguments().empty() ? identifier : process_arguments().front();
  arguments.insert(arguments.begin(), program);
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  int status = g_application_run(G_APPLICATION(application_.get()),
                                 static_cast<int>(arguments.size()), argv.data());
  // The session manager quits the application itself; the loop's end then
  // still gets its request.
  if (!exit_code_ && ready_ && host_ != nullptr) {
    exit_code_ = status;
    host_->on_exit_requested(status);
  }
  return exit_code_.value_or(status);
}

void GtkBackend::on_startup(GApplication* application, gpointer self) {
  (void)application;
  static_cast<GtkBackend*>(self)->start_up();
}

void GtkBackend::start_up() {
  // Only the primary instance gets here; it stays up with no window shown.
  g_application_hold(G_APPLICATION(application_.get()));
  holding_ = true;
  web_context_ = make_web_context(context_->config.identifier, *this);
  // GDK capitalises the program name for the class part of WM_CLASS when it
  // opens the display; both parts are the program name, so that a dock
  // matching either finds the desktop entry.
  if (!program_name().empty()) gdk_set_program_class(program_name().c_str());

  GSimpleAction* quit = g_simple_action_new(QUIT_ACTION, nullptr);
  g_signal_connect(quit, "activate", G_CALLBACK(on_quit_action), this);
  g_action_map_add_action(G_ACTION_MAP(application_.get()), G_ACTION(quit));
  g_object_unref(quit);
  const char* quit_accels[] = {"<Primary>q", nullptr};
  gtk_application_set_accels_for_action(application_.get(), QUIT_ACTION_DETAILED, quit_accels);

  // The standard menu's Close Window and Minimize, without a menu.
  add_window_action(CLOSE_WINDOW_ACTION, CLOSE_WINDOW_ACTION_DETAILED, "<Primary>w",
                    G_CALLBACK(on_close_window_action));
  add_window_action(MINIMIZE_ACTION, MINIMIZE_ACTION_DETAILED, "<Primary>m",
                    G_CALLBACK(on_minimize_action));

  for (int signal_number : QUIT_SIGNALS) {
    signal_sources_.push_back(g_unix_signal_add(signal_number, on_quit_signal, this));
  }

  // GDK's own handler ends the process at once; this one saves first. GDK
  // has opened the display by now.
  handle_display_loss(
      [](void* self) {
        auto& backend = *static_cast<GtkBackend*>(self);
        if (backend.host_ != nullptr) backend.host_->on_display_lost();
      },
      this);
}

void GtkBackend::add_window_action(const char* name, const char* detailed, const char* accel,
                                   GCallback on_activate) {
  GSimpleAction* action = g_simple_action_new(name, nullptr);
  g_signal_connect(action, "activate", on_activate, this);
  g_action_map_add_action(G_ACTION_MAP(application_.get()), G_ACTION(action));
  g_object_unref(action);
  const char* accels[] = {accel, nullptr};
  gtk_application_set_accels_for_action(application_.get(), detailed, accels);
}

GtkWindow* GtkBackend::active_window() const {
  return application_ ? gtk_application_get_active_window(application_.get()) : nullptr;
}

void GtkBackend::on_close_window_action(GSimpleAction* action, GVariant* parameter, gpointer self) {
  (void)action;
  (void)parameter;
  // The same path as the title bar's close button: the window's hooks decide.
  if (GtkWindow* window = static_cast<GtkBackend*>(self)->active_window()) {
    gtk_window_close(window);
  }
}

void GtkBackend::on_minimize_action(GSimpleAction* action, GVariant* parameter, gpointer self) {
  (void)action;
  (void)parameter;
  if (GtkWindow* window = static_cast<GtkBackend*>(self)->active_window()) {
    gtk_window_iconify(window);
  }
}

gboolean GtkBackend::on_quit_signal(gpointer self) {
  static_cast<GtkBackend*>(self)->end_loop(0);
  return G_SOURCE_CONTINUE;
}

void GtkBackend::on_activate(GApplication* application, gpointer self) {
  (void)application;
  auto& backend = *static_cast<GtkBackend*>(self);
  if (backend.host_ == nullptr) return;
  // ready_ is shared with on_open(), so whichever signal comes first is the launch and on_ready()
  // is called once; later activations are reopenings.
  if (!backend.ready_) {
    backend.ready_ = true;
    backend.host_->on_ready({});
  } else {
    backend.host_->on_reopen();
  }
}

void GtkBackend::on_open(GApplication* application, GFile** files, gint n_files, const gchar* hint,
                         gpointer self) {
  (void)application;
  (void)hint;
  auto& backend = *static_cast<GtkBackend*>(self);
  if (backend.host_ == nullptr) return;
  std::vector<std::string> uris;
  for (gint i = 0; i < n_files; ++i) {
    GCharPtr uri(g_file_get_uri(files[i]));
    if (uri) uris.emplace_back(uri.get());
  }
  if (!backend.ready_) {
    backend.ready_ = true;
    backend.host_->on_ready(std::move(uris));
  } else {
    backend.host_->on_open_urls(std::move(uris));
  }
}

void GtkBackend::on_quit_action(GSimpleAction* action, GVariant* parameter, gpointer self) {
  (void)action;
  (void)parameter;
  static_cast<GtkBackend*>(self)->end_loop(0);
}

void GtkBackend::exit(int exit_code) {
  if (on_ui_thread()) {
    end_loop(exit_code);
    return;
  }
  post([this, exit_code] { end_loop(exit_code); });
}

// Tells the host before quitting the loop. Before run() there is neither host nor application, so
// only the code is kept and run() returns it at once.
void GtkBackend::end_loop(int exit_code) {
  if (exit_code_) return;  // the first request decides the code
  // Stored before the host is told, so an exit asked for from inside that callback returns at the
  // check above. exit(3) followed by exit(0) ends with 3.
  exit_code_ = exit_code;
  if (host_ != nullptr) host_->on_exit_requested(exit_code);
  if (!application_) return;
  if (holding_) {
    holding_ = false;
    g_application_release(G_APPLICATION(application_.get()));
  }
  g_application_quit(G_APPLICATION(application_.get()));
}

void GtkBackend::post(std::function<void()> task) {
  // The queued task holds only a weak reference to the token, so it neither keeps the backend
  // alive nor runs once the backend is gone.
  post_to_ui_thread([alive = std::weak_ptr<bool>(alive_), task = std::move(task)] {
    if (alive.lock()) task();
  });
}

bool GtkBackend::on_ui_thread() const { return std::this_thread::get_id() == ui_thread_.load(); }

void GtkBackend::release_single_instance() {
  if (application_) compat::release_bus_name(G_APPLICATION(application_.get()));
}

bool GtkBackend::has_window(const std::string& label) const {
  std::lock_guard lock(windows_mutex_);
  return windows_.contains(label);
}

// The pointer is borrowed and used after the lock is gone; it holds until forget_window() drops
// the window.
NativeWindow* GtkBackend::find(const std::string& label) const {
  std::lock_guard lock(windows_mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

std::optional<std::string> GtkBackend::label_of(WebKitWebView* view) const {
  std::lock_guard lock(windows_mutex_);
  for (const auto& [label, native] : windows_) {
    if (native->view() == view) return label;
  }
  return std::nullopt;
}

void GtkBackend::deliver_window_event(const WindowEvent& event) {
  // The destructor clears host_ before destroying windows, so events from that stage go nowhere.
  if (host_ != nullptr) host_->on_window_event(event);
}

void GtkBackend::forget_window(NativeWindow& native) {
  std::unique_ptr<NativeWindow> gone;
  {
    std::lock_guard lock(windows_mutex_);
    auto it = windows_.find(native.label);
    // The label alone is not enough: a newer window may have taken it, and that one must stay.
    if (it == windows_.end() || it->second.get() != &native) return;
    gone = std::move(it->second);
    windows_.erase(it);
  }
  // Dropped outside the lock: releasing the widgets may run more handlers.
}

}  // namespace shell::gtk

namespace shell {

std::unique_ptr<Backend> make_default_backend() { return std::make_unique<gtk::GtkBackend>(); }

}  // namespace shell

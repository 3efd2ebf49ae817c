// What a window manager and a user do to a window, for tests on Xvfb.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

namespace gtk_test {

// The X window of a shown GtkWindow.
unsigned long x_window_of(GtkWindow* window);
// WM_DELETE_WINDOW, the close request a window manager sends.
void send_close_request(GtkWindow* window);
// Runs a program to its end; true when it exited with status 0.
bool run_program(const std::vector<std::string>& argv, std::string* output = nullptr);
// Starts a program and returns at once; done gets whether it exited with
// status 0 and what it wrote on standard output, on the UI thread.
void start_program(const std::vector<std::string>& argv,
                   std::function<void(bool, std::string)> done);
// xdotool with the given arguments.
bool xdotool(const std::vector<std::string>& arguments);

}  // namespace gtk_test

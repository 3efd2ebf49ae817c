// Window signals turned into the shell's window events.
#pragma once

namespace shell::gtk {

struct NativeWindow;

// Close requests, moves, resizes, focus changes and the window's end.
void connect_window_events(NativeWindow& native);

}  // namespace shell::gtk

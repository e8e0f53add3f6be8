// Entry point of the desktop host.
#include <gtk/gtk.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "assets/embedded_assets.hpp"
#include "core/host.hpp"
#include "core/launch_context.hpp"
#include "core/startup.hpp"
#include "shell/app/gtk_shell.hpp"

namespace {

void print_line(std::string_view line) {
  // Written by length, because a string_view need not end in NUL.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace

// Exit status: 1 without a display, 2 for an unknown argument, otherwise what run_host returns.
// The backend choice has to come before GTK is initialised, which is when GDK opens the display.
int main(int argc, char** argv) {
  // Global shortcuts and the window's input shape are X11 features; on
  // Wayland the host runs through XWayland.
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(&argc, &argv)) {
    print_line(
        "[Pelko] No display is available: start Pelko inside an X11 session, or under a "
        "virtual display with `xvfb-run -a pelko`");
    return 1;
  }

  pelko::ShellOptions options;
  // gtk_init_check has already removed the options GTK itself understands, so only the rest
  // reaches this loop.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
#ifdef PELKO_AUTOMATION
    if (arg == "--automation") {
      options.automation = true;
      continue;
    }
#endif
    print_line("[Pelko] Unknown argument: " + std::string(arg) + " (Pelko takes no arguments)");
    return 2;
  }

  pelko::ShellBuilder builder(options);
  builder.plugin(pelko::autostart_plugin("Pelko"))
      .plugin(pelko::http_bridge_plugin())
      .plugin(pelko::global_shortcut_plugin())
      .invoke_handler(pelko::dispatch_host_command)
      .setup(pelko::run_setup)
      .on_window_event([](pelko::Shell& shell, pelko::Window& window, pelko::WindowEvent event) {
        if (event == pelko::WindowEvent::CloseRequested) pelko::handle_close_request(shell, window);
      });

  // The first callback runs on a worker thread and captures nothing; the second borrows the
  // builder, which stays alive in this frame until run_host returns.
  return pelko::run_host(
      [] { return pelko::build_launch_context(pelko::embedded_assets(), pelko::bundle_icons()); },
      [&builder](pelko::LaunchContext context) { return builder.run(std::move(context)); },
      print_line);
}

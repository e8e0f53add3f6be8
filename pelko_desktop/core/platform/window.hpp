#pragma once
#include <optional>
#include <string>

#include "pelko/result.hpp"

namespace pelko {

// Sizes and positions are physical pixels.
struct Monitor {
  std::string name;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  double scale_factor = 1.0;
};

// One top-level webview window of the shell. Every operation reports its own
// failure; host code decides whether to ignore it.
class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;

  virtual Status set_decorations(bool on) = 0;
  virtual Status set_always_on_top(bool on) = 0;
  virtual Status set_visible_on_all_workspaces(bool on) = 0;
  virtual Status set_focusable(bool on) = 0;
  virtual Status set_ignore_cursor_events(bool on) = 0;
  virtual Status set_skip_taskbar(bool on) = 0;
  virtual Status set_fullscreen(bool on) = 0;
  virtual Status set_shadow(bool on) = 0;

  // nullopt when the shell cannot name a monitor.
  virtual Result<std::optional<Monitor>> current_monitor() = 0;
  virtual Result<std::optional<Monitor>> primary_monitor() = 0;
  virtual Status set_position(int x, int y) = 0;
  virtual Status set_size(int width, int height) = 0;

  virtual Status unminimize() = 0;
  virtual Status show() = 0;
  virtual Status set_focus() = 0;
  virtual Status hide() = 0;
  virtual Result<bool> is_visible() = 0;

  // Runs a script in the top frame of the window's page.
  virtual Status eval_script(const std::string& script) = 0;
};

}  // namespace pelko

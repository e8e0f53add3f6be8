#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pelko/result.hpp"

namespace pelko {

struct TrayMenuItem {
  std::string id;  // empty for a separator
  std::string text;
  bool enabled = true;
  bool separator = false;
};

enum class MouseButton { Left, Right, Middle };
enum class MouseButtonState { Up, Down };

struct TrayIconEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave };
  Kind kind = Kind::Click;
  MouseButton button = MouseButton::Left;
  MouseButtonState state = MouseButtonState::Up;
};

struct TrayIconOptions {
  std::string id;
  std::vector<std::uint8_t> icon_png;
  std::string tooltip;
  std::vector<TrayMenuItem> menu;
  bool menu_on_left_click = false;
  std::function<void(const std::string& menu_id)> on_menu;
  std::function<void(const TrayIconEvent&)> on_icon_event;
};

class TrayHost {
 public:
  virtual ~TrayHost() = default;
  // Succeeds even when no tray host is present on the desktop; the shell then
  // reports that on standard error and keeps the icon ready for a later host.
  virtual Status create_tray(TrayIconOptions options) = 0;
};

}  // namespace pelko

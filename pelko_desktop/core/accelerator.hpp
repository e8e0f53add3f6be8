#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "pelko/result.hpp"

namespace pelko {

enum class TargetOs { Linux, MacOs };

#ifdef __APPLE__
inline constexpr TargetOs kHostOs = TargetOs::MacOs;
#else
inline constexpr TargetOs kHostOs = TargetOs::Linux;
#endif

// A parsed key combination. CommandOrControl resolves to Control on Linux and
// to Super (Command) on macOS at parse time.
struct Accelerator {
  enum Modifier : std::uint8_t { Shift = 1, Control = 2, Alt = 4, Super = 8 };
  std::uint8_t modifiers = 0;
  // Canonical key name: "A".."Z", "0".."9", "F1".."F24", "Space", "Comma",
  // "Enter", "Escape", "Tab", "ArrowUp", ... (see accelerator.cpp).
  std::string key;

  bool operator==(const Accelerator&) const = default;
  std::string to_string() const;
};

// Parses an accelerator text such as "CommandOrControl+Shift+Space".
Result<Accelerator> parse_accelerator(std::string_view text, TargetOs os = kHostOs);

}  // namespace pelko

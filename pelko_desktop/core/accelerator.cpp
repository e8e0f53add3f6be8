/*
 * Turns shortcut text such as "cmdorctrl+shift+pgup" into a modifier mask and one canonical key
 * name, and back into text. parse_accelerator cuts the text at each '+', trims and lower-cases the
 * piece, offers it to modifier_for and, if that declines, to key_for. The first piece that is
 * empty, unknown or a second key ends the parse with an error. Modifiers may repeat, come in any
 * order and even follow the key.
 */
#include "core/accelerator.hpp"

#include <array>
#include <cctype>
#include <optional>
#include <utility>

#include "core/ascii.hpp"

namespace pelko {
namespace {

// Text that is only white space becomes an empty string, which is how the parser detects blank
// pieces. The casts are needed because isspace is undefined for negative char values.
std::string trim_ascii(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return std::string(text.substr(begin, end - begin));
}

// Lower-cased spelling -> canonical key name.
constexpr std::array<std::pair<std::string_view, std::string_view>, 50> kNamedKeys{{
    {"space", "Space"},
    {"comma", "Comma"},
    {"period", "Period"},
    {"minus", "Minus"},
    {"equal", "Equal"},
    {"plus", "Plus"},
    {"slash", "Slash"},
    {"backslash", "Backslash"},
    {"semicolon", "Semicolon"},
    {"quote", "Quote"},
    {"backquote", "Backquote"},
    {"bracketleft", "BracketLeft"},
    {"bracketright", "BracketRight"},
    {"enter", "Enter"},
    {"return", "Enter"},
    {"escape", "Escape"},
    {"esc", "Escape"},
    {"tab", "Tab"},
    {"backspace", "Backspace"},
    {"delete", "Delete"},
    {"insert", "Insert"},
    {"home", "Home"},
    {"end", "End"},
    {"pageup", "PageUp"},
    {"pagedown", "PageDown"},
    {"arrowup", "ArrowUp"},
    {"arrowdown", "ArrowDown"},
    {"arrowleft", "ArrowLeft"},
    {"arrowright", "ArrowRight"},
    {"up", "ArrowUp"},
    {"down", "ArrowDown"},
    {"left", "ArrowLeft"},
    {"right", "ArrowRight"},
    {",", "Comma"},
    {".", "Period"},
    {"-", "Minus"},
    {"=", "Equal"},
    {"/", "Slash"},
    {"\\", "Backslash"},
    {";", "Semicolon"},
    {"'", "Quote"},
    {"`", "Backquote"},
    {"[", "BracketLeft"},
    {"]", "BracketRight"},
    {"del", "Delete"},
    {"ins", "Insert"},
    {"pgup", "PageUp"},
    {"pgdn", "PageDown"},
    {"spacebar", "Space"},
    {"backtick", "Backquote"},
}};

// Expects lower-cased text. nullopt is not yet an error: it tells the caller to try the piece as a
// key.
std::optional<std::uint8_t> modifier_for(std::string_view lower, TargetOs os) {
  if (lower == "commandorcontrol" || lower == "cmdorctrl") {
    return os == TargetOs::MacOs ? Accelerator::Super : Accelerator::Control;
  }
  // These ignore os: "cmd" means Super on Linux too, unlike "cmdorctrl", which gives Control
  // there.
  if (lower == "command" || lower == "cmd" || lower == "super" || lower == "meta") {
    return Accelerator::Super;
  }
  if (lower == "control" || lower == "ctrl") return Accelerator::Control;
  if (lower == "alt" || lower == "option") return Accelerator::Alt;
  if (lower == "shift") return Accelerator::Shift;
  return std::nullopt;
}

// Expects trimmed, lower-cased text. Letters, digits and function keys are recognised by their
// form, and what remains is looked up in kNamedKeys.
std::optional<std::string> key_for(std::string_view lower) {
  if (lower.size() == 1 && std::isalpha(static_cast<unsigned char>(lower[0]))) {
    return std::string(1, ascii::to_upper(lower[0]));
  }
  if (lower.size() == 1 && std::isdigit(static_cast<unsigned char>(lower[0]))) {
    return std::string(lower);
  }
  // A lone "f" has already been taken as a letter. The length limit keeps n at 99 or less, and
  // returning early loses nothing, as no name in the table starts with 'f'.
  if (lower.size() >= 2 && lower.size() <= 3 && lower[0] == 'f') {
    int n = 0;
    for (char c : lower.substr(1)) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
      n = n * 10 + (c - '0');
    }
    // Refusing a leading zero leaves one spelling per key: "f5" gives F5, while "f05" and "f25"
    // are unknown.
    if (lower[1] == '0' || n < 1 || n > 24) return std::nullopt;
    return "F" + std::to_string(n);
  }
  for (const auto& [name, canonical] : kNamedKeys) {
    if (name == lower) return std::string(canonical);
  }
  return std::nullopt;
}

}  // namespace

// The fixed order gives equal accelerators equal text: modifiers 3 (Shift | Control) with key "A"
// gives "Ctrl+Shift+A". For a parsed value the text parses back to the same value under either
// TargetOs, because it uses "Super" and "Ctrl" and writes the plus key as "Plus".
std::string Accelerator::to_string() const {
  std::string out;
  auto add = [&out](std::string_view part) {
    if (!out.empty()) out += '+';
    out += part;
  };
  if (modifiers & Super) add("Super");
  if (modifiers & Control) add("Ctrl");
  if (modifiers & Alt) add("Alt");
  if (modifiers & Shift) add("Shift");
  add(key);
  return out;
}

Result<Accelerator> parse_accelerator(std::string_view text, TargetOs os) {
  const auto error = [text](std::string_view reason) {
    return fail("Couldn't parse shortcut \"" + std::string(text) + "\": " + std::string(reason));
  };
  // Tested ahead of the loop so that blank text gets its own message instead of the one about an
  // empty token.
  if (trim_ascii(text).empty()) return error("empty shortcut");
  Accelerator accelerator;
  bool has_key = false;
  std::size_t start = 0;
  while (true) {
    const std::size_t plus = text.find('+', start);
    const std::string token =
        trim_ascii(text.substr(start, plus == std::string_view::npos ? text.npos : plus - start));
    // In "A+", start becomes 2, the length of the text, so substr yields an empty piece and the
    // trailing '+' is refused here. The plus key itself therefore has to be spelled "Plus".
    if (token.empty()) return error("empty token (two \"+\" in a row, or one at either end)");
    const std::string lower = ascii::to_lower(token);
    if (auto modifier = modifier_for(lower, os)) {
      accelerator.modifiers |= *modifier;
    } else if (auto key = key_for(lower)) {
      // Repeating the same key, as in "A+A", is refused as well.
      if (has_key) {
        return error("more than one key (\"" + accelerator.key + "\" and \"" + token + "\")");
      }
      accelerator.key = *key;
      has_key = true;
    } else {
      return error("unknown token \"" + token + "\"");
    }
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  if (!has_key) return error("no key, only modifiers");
  return accelerator;
}

}  // namespace pelko

// The launcher hotkey as the page sends it (set_desktop_shortcut) or as it
// was stored: normalised, then parsed the way the shortcut service binds it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/accelerator.hpp"
#include "core/shortcut.hpp"

namespace {

using namespace pelko;

void require(bool holds) {
  if (!holds) __builtin_trap();
}

void check_parse(std::string_view text, TargetOs os) {
  const auto parsed = parse_accelerator(text, os);
  if (!parsed) return;
  // What the host shows and stores reads back as the same combination.
  const auto again = parse_accelerator(parsed->to_string(), os);
  require(again && *again == *parsed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto normalized = normalize_shortcut(text);
  for (const auto os : {TargetOs::Linux, TargetOs::MacOs}) {
    check_parse(text, os);
    check_parse(normalized, os);
  }
  // The stored text is normalised again at the next start: it must bind the
  // same combination then.
  const auto bound = parse_accelerator(normalized);
  if (bound) {
    const auto rebound = parse_accelerator(normalize_shortcut(normalized));
    require(rebound && *rebound == *bound);
  }
  return 0;
}

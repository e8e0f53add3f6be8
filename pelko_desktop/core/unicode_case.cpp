#include "core/unicode_case.hpp"

#include <glib.h>

#include "core/ascii.hpp"

namespace pelko::unicode {
namespace {

// GLib takes a NUL for the end of the text, so each run between NULs is
// handed over on its own and the NULs are kept.
template <typename Map>
std::string map_nul_free_runs(std::string_view text, Map map) {
  std::string out;
  for (;;) {
    const std::size_t nul = text.find('\0');
    out += map(text.substr(0, nul));
    if (nul == std::string_view::npos) return out;
    out += '\0';
    text.remove_prefix(nul + 1);
  }
}

std::string take(gchar* owned) {
  std::string out(owned);
  g_free(owned);
  return out;
}

bool is_white_space(gunichar c) {
  // GLib leaves out the two White_Space characters that are neither a
  // separator nor one of its four ASCII controls.
  return g_unichar_isspace(c) || c == 0x0B || c == 0x85;
}

// GLib lower-cases I, J and a few accented capitals by the Turkic or
// Lithuanian rules when LC_CTYPE names those languages, and the host runs in
// the user's locale. Key names must not turn into "shıft", so ASCII and those
// capitals are mapped here by the default rules and never reach GLib.
std::string lower_tailored_letters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const gchar* const end = text.data() + text.size();
  for (const gchar* p = text.data(); p < end;) {
    const gchar* next = g_utf8_next_char(p);
    const gunichar c = g_utf8_get_char(p);
    if (c == 0x130) {
      out += "i\u0307";
    } else if (c < 0x80 || c == 0xCC || c == 0xCD || c == 0x128 || c == 0x12E || c == 0xFF29) {
      gchar utf8[6];
      out.append(utf8, static_cast<std::size_t>(g_unichar_to_utf8(g_unichar_tolower(c), utf8)));
    } else {
      out.append(p, next);
    }
    p = next;
  }
  return out;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  const gchar* invalid = nullptr;
  while (!g_utf8_validate_len(text.data(), text.size(), &invalid)) {
    if (*invalid != '\0') return false;
    text.remove_prefix(static_cast<std::size_t>(invalid - text.data()) + 1);
  }
  return true;
}

std::string make_valid(std::string_view text) {
  return map_nul_free_runs(text, [](std::string_view run) {
    return take(g_utf8_make_valid(run.data(), static_cast<gssize>(run.size())));
  });
}

std::string_view trim(std::string_view text) {
  const gchar* begin = text.data();
  const gchar* end = begin + text.size();
  while (begin < end && is_white_space(g_utf8_get_char(begin))) begin = g_utf8_next_char(begin);
  while (end > begin) {
    const gchar* last = g_utf8_find_prev_char(begin, end);
    if (!is_white_space(g_utf8_get_char(last))) break;
    end = last;
  }
  return {begin, static_cast<std::size_t>(end - begin)};
}

std::string to_lower(std::string_view text) {
  return map_nul_free_runs(lower_tailored_letters(text), [](std::string_view run) {
    return take(g_utf8_strdown(run.data(), static_cast<gssize>(run.size())));
  });
}

std::string capitalize_first(std::string_view text) {
  if (text.empty()) return {};
  // ASCII is mapped here: a Turkic LC_CTYPE would make GLib's "i" an "İ".
  const auto first = static_cast<unsigned char>(text.front());
  if (first < 0x80) return ascii::to_upper(text.front()) + std::string(text.substr(1));
  const auto length = static_cast<std::size_t>(g_utf8_next_char(text.data()) - text.data());
  return take(g_utf8_strup(text.data(), static_cast<gssize>(length))) +
         std::string(text.substr(length));
}

}  // namespace pelko::unicode

#pragma once
// Unicode helpers for shortcut texts, on GLib's character tables but
// independent of the process locale. Texts are UTF-8; a NUL byte is an
// ordinary character, not the end of the text.
#include <string>
#include <string_view>

namespace pelko::unicode {

bool is_valid_utf8(std::string_view text);
// Every byte that starts no valid sequence becomes U+FFFD.
std::string make_valid(std::string_view text);

// Without the white space (Unicode White_Space) at both ends. Valid UTF-8 in.
std::string_view trim(std::string_view text);

// Full lower-casing of a whole text, final sigma included. Valid UTF-8 in.
std::string to_lower(std::string_view text);
// The first character by its full upper-case mapping ("ß" gives "SS"), the
// rest unchanged. Valid UTF-8 in.
std::string capitalize_first(std::string_view text);

}  // namespace pelko::unicode

#pragma once
// Locale-independent Unicode helpers for shortcut texts: UTF-8 decoding and
// the full lower/upper-case mappings (multi-character results included).
#include <string>
#include <string_view>

namespace pelko::unicode {

bool is_valid_utf8(std::string_view text);
// Invalid sequences decode to U+FFFD.
std::u32string decode_utf8(std::string_view text);
std::string encode_utf8(std::u32string_view text);

bool is_white_space(char32_t c);
std::u32string trim(std::u32string_view text);

// Full lower-casing of a whole text, with the final-sigma rule.
std::u32string to_lower(std::u32string_view text);
// Full upper-case mapping of one character ("ß" gives "SS").
std::u32string to_upper(char32_t c);

}  // namespace pelko::unicode

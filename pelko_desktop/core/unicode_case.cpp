#include "core/unicode_case.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace pelko::unicode {
namespace {

struct CaseRange {
  char32_t first;
  char32_t last;
  std::uint8_t stride;
  std::int32_t delta;
};

struct CaseSpecial {
  char32_t code_point;
  std::array<char32_t, 3> mapped;  // zero-padded
};

#include "core/unicode_case_tables.inc"

template <std::size_t N>
const CaseRange* find_range(const CaseRange (&ranges)[N], char32_t c) {
  for (const CaseRange& range : ranges) {
    if (c >= range.first && c <= range.last && (c - range.first) % range.stride == 0) return &range;
  }
  return nullptr;
}

template <std::size_t N>
const CaseSpecial* find_special(const CaseSpecial (&specials)[N], char32_t c) {
  for (const CaseSpecial& special : specials) {
    if (special.code_point == c) return &special;
  }
  return nullptr;
}

template <std::size_t R, std::size_t S>
void map_char(const CaseRange (&ranges)[R], const CaseSpecial (&specials)[S], char32_t c,
              std::u32string& out) {
  if (const CaseSpecial* special = find_special(specials, c)) {
    for (char32_t m : special->mapped) {
      if (m != 0) out.push_back(m);
    }
    return;
  }
  if (const CaseRange* range = find_range(ranges, c)) {
    out.push_back(static_cast<char32_t>(static_cast<std::int64_t>(c) + range->delta));
    return;
  }
  out.push_back(c);
}

// A letter with case: it has a case mapping either way. Close enough to the
// Cased property for the final-sigma context.
bool is_cased(char32_t c) {
  return find_range(kLowerRanges, c) || find_range(kUpperRanges, c) ||
         find_special(kLowerSpecials, c) || find_special(kUpperSpecials, c);
}

bool is_case_ignorable(char32_t c) {
  return c == U'\'' || c == U'.' || c == U':' || c == U'^' || c == U'`' || c == 0x00AD ||
         c == 0x2019 || (c >= 0x0300 && c <= 0x036F);
}

bool is_final_sigma(std::u32string_view text, std::size_t i) {
  bool cased_before = false;
  for (std::size_t j = i; j-- > 0;) {
    if (is_case_ignorable(text[j])) continue;
    cased_before = is_cased(text[j]);
    break;
  }
  if (!cased_before) return false;
  for (std::size_t j = i + 1; j < text.size(); ++j) {
    if (is_case_ignorable(text[j])) continue;
    return !is_cased(text[j]);
  }
  return true;
}

}  // namespace

namespace {

// Decodes the code point starting at text[i] and advances i past it; nullopt
// (with i unchanged) for a malformed, overlong or surrogate sequence.
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  std::size_t len = 0;
  char32_t min = 0;
  char32_t cp = 0;
  if (b0 < 0x80) {
    ++i;
    return b0;
  } else if ((b0 & 0xE0) == 0xC0) {
    len = 2, min = 0x80, cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, min = 0x800, cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, min = 0x10000, cp = b0 & 0x07;
  } else {
    return std::nullopt;
  }
  if (i + len > text.size()) return std::nullopt;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  i += len;
  return cp;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (!next_code_point(text, i)) return false;
  }
  return true;
}

std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (auto cp = next_code_point(text, i)) {
      out.push_back(*cp);
    } else {
      out.push_back(0xFFFD);
      ++i;
    }
  }
  return out;
}

std::string encode_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::u32string trim(std::u32string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && is_white_space(text[begin])) ++begin;
  while (end > begin && is_white_space(text[end - 1])) --end;
  return std::u32string(text.substr(begin, end - begin));
}

std::u32string to_lower(std::u32string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == 0x03A3 && is_final_sigma(text, i)) {
      out.push_back(0x03C2);
      continue;
    }
    map_char(kLowerRanges, kLowerSpecials, text[i], out);
  }
  return out;
}

std::u32string to_upper(char32_t c) {
  std::u32string out;
  map_char(kUpperRanges, kUpperSpecials, c, out);
  return out;
}

}  // namespace pelko::unicode

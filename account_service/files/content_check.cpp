/*
 * Decides whether an upload's bytes fit its declared type and prepares its name and type for
 * serving. check_content normalises the declared type, tests it against the allowed list, then
 * compares it with the signature of the bytes or, for text, checks that they read as text in the
 * declared charset. display_name reduces a client's file name to a plain one, and
 * content_disposition writes a name into a response header. The functions keep no state between
 * calls.
 */
#include "files/content_check.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "auth/crypto.hpp"
#include "util/text.hpp"

namespace pelko::files {

namespace {

using text::lower;
using text::trim_blanks;

// Drops parameters and case: "Text/Plain ; charset=UTF-8" gives "text/plain".
std::string essence(std::string_view content_type) {
  return lower(trim_blanks(content_type.substr(0, content_type.find(';'))));
}

// The offset is found in the lowered copy but used on the original, so lower must not change the
// length. Quotes are removed: charset="UTF-8" gives utf-8, and no charset gives an empty string.
std::string charset(std::string_view content_type) {
  const auto at = lower(content_type).find("charset=");
  if (at == std::string::npos) return {};
  auto value = content_type.substr(at + 8);
  value = value.substr(0, value.find(';'));
  value = trim_blanks(value);
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
    value = value.substr(1, value.size() - 2);
  return lower(value);
}

// A literal passed as `magic` ends at its first zero byte, so signatures containing one need an
// explicit length.
bool starts(std::string_view data, std::string_view magic) { return data.starts_with(magic); }

// Browsers and recorders use a few other names for the same types.
std::string canonical(std::string type) {
  if (type == "image/jpg" || type == "image/pjpeg") return "image/jpeg";
  if (type == "audio/x-wav" || type == "audio/wave" || type == "audio/vnd.wave") return "audio/wav";
  if (type == "audio/mp3") return "audio/mpeg";
  if (type == "audio/x-m4a" || type == "audio/m4a") return "audio/mp4";
  return type;
}

// The binary type the bytes announce, if any.
std::optional<std::string> sniff_binary(std::string_view d) {
  if (starts(d, "\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts(d, "\xff\xd8\xff")) return "image/jpeg";
  if (starts(d, "GIF87a") || starts(d, "GIF89a")) return "image/gif";
  if (d.size() >= 12 && starts(d, "RIFF") && d.substr(8, 4) == "WEBP") return "image/webp";
  if (starts(d, "%PDF-")) return "application/pdf";
  return sniff_audio(d);
}

// Single-byte encodings whose every byte is a character; the client
// re-encodes text as UTF-8, so these reach us only from other callers.
bool known_single_byte(std::string_view cs) {
  static constexpr std::array<std::string_view, 9> kNames = {
      "windows-1251", "cp1251",     "windows-1252", "cp1252",  "iso-8859-1",
      "latin1",       "iso-8859-5", "koi8-r",       "us-ascii"};
  return std::ranges::find(kNames, cs) != kNames.end();
}

bool binary_control(unsigned char c) {
  return (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') || c == 0x7f;
}

// Control bytes are refused first, whatever the charset, so UTF-16 text with zero bytes fails
// here. An empty charset is treated as UTF-8 and an unknown one is refused.
bool plausible_text(std::string_view data, std::string_view cs) {
  if (std::ranges::any_of(data,
                          [](char c) { return binary_control(static_cast<unsigned char>(c)); })) {
    return false;
  }
  if (cs.empty() || cs == "utf-8" || cs == "utf8") {
    if (data.starts_with("\xef\xbb\xbf")) data.remove_prefix(3);
    return valid_utf8(data);
  }
  // Comes before the name lookup, which also lists us-ascii and would accept bytes from 0x80 up.
  if (cs == "us-ascii")
    return std::ranges::all_of(data, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return known_single_byte(cs);
}

bool is_text_type(std::string_view type) {
  static constexpr std::array<std::string_view, 9> kText = {
      "application/json",         "application/xml",      "application/javascript",
      "application/x-javascript", "application/yaml",     "application/x-yaml",
      "application/sql",          "application/x-ndjson", "application/csv"};
  return type.starts_with("text/") || std::ranges::find(kText, type) != kText.end();
}

bool allowed_type(const std::string& type, const std::vector<std::string>& allowed) {
  for (const auto& entry : allowed) {
    const auto e = lower(entry);
    if (e == type) return true;
    if (e == "text/*" && is_text_type(type)) return true;
  }
  return false;
}

// Types that are not image, PDF or audio count as text, so their bytes must pass plausible_text.
Family family_of(std::string_view type) {
  if (type.starts_with("image/")) return Family::image;
  if (type == "application/pdf") return Family::pdf;
  if (type.starts_with("audio/")) return Family::audio;
  return Family::text;
}

// Text is served under a type no browser renders as a page.
std::string served_text_type(const std::string& type, const std::string& cs) {
  static constexpr std::array<std::string_view, 5> kKept = {
      "text/plain", "text/markdown", "text/csv", "application/json", "text/xml"};
  // text/html becomes text/plain, for example. plausible_text has run by then, so the charset put
  // into the header is one of the known names.
  std::string served = std::ranges::find(kKept, type) != kKept.end() ? type : "text/plain";
  if (type == "application/xml") served = "text/xml";
  return served + "; charset=" + (cs.empty() || cs == "utf8" ? std::string("utf-8") : cs);
}

}  // namespace

std::optional<std::string> sniff_audio(std::string_view d) {
  if (starts(d, "\x1a\x45\xdf\xa3")) return "audio/webm";
  // The size check comes first because substr throws when its start lies past the end.
  if (d.size() >= 12 && d.substr(4, 4) == "ftyp") return "audio/mp4";
  if (starts(d, "OggS")) return "audio/ogg";
  if (d.size() >= 12 && starts(d, "RIFF") && d.substr(8, 4) == "WAVE") return "audio/wav";
  if (starts(d, "ID3")) return "audio/mpeg";
  // An MPEG frame starts with eleven set bits: 0xFF, then a byte with its top three bits set. 0xFB
  // & 0xE0 is 0xE0 and matches; the second JPEG byte 0xD8 gives 0xC0 and does not.
  if (d.size() >= 2 && static_cast<unsigned char>(d[0]) == 0xff &&
      (static_cast<unsigned char>(d[1]) & 0xe0) == 0xe0) {
    return "audio/mpeg";
  }
  return std::nullopt;
}

CheckOutcome check_content(std::string_view declared, std::string_view data,
                           const std::vector<std::string>& allowed) {
  CheckOutcome out;
  std::string type = canonical(essence(declared));
  std::string cs = charset(declared);
  // With no useful declaration the signature decides; bytes without a known one are tried as text.
  if (type.empty() || type == "application/octet-stream") {
    if (auto sniffed = sniff_binary(data)) {
      type = *sniffed;
    } else {
      type = "text/plain";
    }
  }
  out.declared = type;
  if (!allowed_type(type, allowed)) {
    out.refusal = Refusal::type_not_allowed;
    return out;
  }
  // Set ahead so that the early returns below carry it. It also stays set on success, so callers
  // must look at `type` first.
  out.refusal = Refusal::content_mismatch;
  const Family family = family_of(type);
  if (family == Family::text) {
    if (!plausible_text(data, cs)) return out;
    out.type = CheckedType{served_text_type(type, cs), family};
    return out;
  }
  // The sniffed type must equal the declared one after canonical: image/jpg passes with JPEG
  // bytes, while image/svg+xml has no signature here and is refused.
  const auto sniffed = sniff_binary(data);
  if (!sniffed || *sniffed != type) return out;
  out.type = CheckedType{type, family};
  return out;
}

std::string display_name(std::string_view client_name) {
  // Both separators count, so "C:\docs\a.txt" gives "a.txt", and "docs/" leaves an empty name that
  // ends up as "file".
  const auto slash = client_name.find_last_of("/\\");
  if (slash != std::string_view::npos) client_name.remove_prefix(slash + 1);
  std::string name;
  for (char c : client_name) {
    if (!binary_control(static_cast<unsigned char>(c)) && c != '\t' && c != '\n' && c != '\r' &&
        c != '\f')
      name += c;
  }
  // If the name is not valid UTF-8, each byte from 0x80 up becomes an underscore, so the cut below
  // works on valid text.
  if (!valid_utf8(name)) {
    std::string ascii;
    for (char c : name) ascii += static_cast<unsigned char>(c) < 0x80 ? c : '_';
    name = std::move(ascii);
  }
  name = std::string(trim_blanks(name));
  if (name.size() > 255) {
    // Steps back over continuation bytes so that no character is split. With 254 ASCII bytes and a
    // two-byte character, byte 255 is a continuation, so the cut falls at 254.
    std::size_t cut = 255;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xc0) == 0x80) --cut;
    name.resize(cut);
  }
  if (name.empty() || name == "." || name == "..") return "file";
  return name;
}

// Writes the name twice: an ASCII fallback for older clients and a percent-encoded UTF-8 form.
// "é.txt" gives "__.txt" and "%C3%A9.txt", one underscore per byte.
std::string content_disposition(std::string_view name, bool inline_display) {
  std::string fallback;
  std::string encoded;
  static constexpr std::string_view kAttrChars = "!#$&+-.^_`|~";
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    // A quote or backslash would break the quoted string, and a line break would end the header,
    // so these become underscores.
    fallback += (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '%') ? ch : '_';
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
        kAttrChars.find(ch) != std::string_view::npos) {
      encoded += ch;
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 0x0f];
    }
  }
  return std::string(inline_display ? "inline" : "attachment") + "; filename=\"" + fallback +
         "\"; filename*=UTF-8''" + encoded;
}

}  // namespace pelko::files

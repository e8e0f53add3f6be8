/*
 * Decides whether a file can be read as text, turns its bytes into UTF-8 and shapes that text for
 * display or quoting. text_like looks only at the type and the name, while utf8_text examines the
 * bytes and can still refuse them. The counting and cutting helpers expect valid UTF-8, which
 * utf8_text yields. No state is shared between calls.
 */
#include "files/readable_text.hpp"

#include <glib.h>

#include <algorithm>
#include <array>

#include "auth/crypto.hpp"
#include "util/text.hpp"

namespace pelko::files {

namespace {

std::string essence(std::string_view content_type) {
  return text::lower(text::trim_blanks(content_type.substr(0, content_type.find(';'))));
}

std::string charset_of(std::string_view content_type) {
  // The whole header is folded, so the value comes out in lower case too and can be compared with
  // names such as "utf-8" directly.
  const auto folded = text::lower(content_type);
  const auto at = folded.find("charset=");
  if (at == std::string::npos) return {};
  auto value = std::string_view(folded).substr(at + 8);
  value = text::trim_blanks(value.substr(0, value.find(';')));
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
    value = value.substr(1, value.size() - 2);
  return std::string(value);
}

std::string extension_of(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == name.size()) return {};
  return text::lower(name.substr(dot + 1));
}

bool binary_control(unsigned char c) {
  // Bytes from 0x80 up pass, since they make up the multi-byte characters of UTF-8.
  return (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') || c == 0x7f;
}

}  // namespace

bool text_like(std::string_view content_type, std::string_view name) {
  static constexpr std::array<std::string_view, 10> kTextTypes = {
      "application/json",         "application/xml",      "application/javascript",
      "application/x-javascript", "application/yaml",     "application/x-yaml",
      "application/sql",          "application/x-ndjson", "application/csv",
      "application/toml"};
  static constexpr std::array<std::string_view, 44> kTextExtensions = {
      "txt", "text", "md",  "markdown", "csv",  "tsv", "json",  "jsonl", "ndjson", "xml", "yaml",
      "yml", "toml", "ini", "cfg",      "conf", "log", "c",     "h",     "cc",     "cpp", "hpp",
      "cxx", "py",   "js",  "mjs",      "ts",   "tsx", "jsx",   "java",  "kt",     "go",  "rs",
      "rb",  "php",  "sh",  "sql",      "html", "css", "swift", "cs",    "lua",    "r",   "tex"};
  const auto type = essence(content_type);
  if (type.starts_with("text/")) return true;
  if (std::ranges::find(kTextTypes, type) != kTextTypes.end()) return true;
  // The name counts only when the type says nothing: notes.txt sent as image/png is not text, but
  // sent as application/octet-stream it is.
  const bool generic = type.empty() || type == "application/octet-stream";
  return generic && std::ranges::find(kTextExtensions, extension_of(name)) != kTextExtensions.end();
}

std::optional<std::string> utf8_text(std::string_view bytes, std::string_view content_type) {
  const auto charset = charset_of(content_type);
  std::string utf8;
  // US-ASCII is a subset of UTF-8, so it needs no conversion, only the same validity check.
  if (charset.empty() || charset == "utf-8" || charset == "utf8" || charset == "us-ascii") {
    if (bytes.starts_with("\xef\xbb\xbf")) bytes.remove_prefix(3);
    if (!valid_utf8(bytes)) return std::nullopt;
    utf8 = std::string(bytes);
  } else {
    gsize written = 0;
    GError* error = nullptr;
    gchar* converted = g_convert(bytes.data(), static_cast<gssize>(bytes.size()), "UTF-8",
                                 charset.c_str(), nullptr, &written, &error);
    if (error != nullptr) g_error_free(error);
    if (converted == nullptr) return std::nullopt;
    utf8.assign(converted, written);
    g_free(converted);
  }
  // NUL is valid UTF-8, so the check above lets it through and this one refuses it. It runs after
  // conversion, because in an encoding such as UTF-16 zero bytes are part of ordinary letters.
  if (std::ranges::any_of(utf8,
                          [](char c) { return binary_control(static_cast<unsigned char>(c)); }))
    return std::nullopt;
  return utf8;
}

std::size_t char_count(std::string_view utf8) {
  // Continuation bytes look like 10xxxxxx; counting the others counts each character once,
  // whatever its length.
  return static_cast<std::size_t>(std::ranges::count_if(
      utf8, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::size_t prefix_bytes(std::string_view utf8, std::size_t chars) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) continue;
    // Stops at the first byte of the character after the prefix, so no character is split: for
    // "aéb" and 2 characters the result is 3 bytes.
    if (seen == chars) return i;
    ++seen;
  }
  return utf8.size();
}

std::string first_line(std::string_view utf8, std::size_t limit) {
  std::size_t start = 0;
  while (start < utf8.size()) {
    auto end = utf8.find('\n', start);
    if (end == std::string_view::npos) end = utf8.size();
    auto line = text::trim(utf8.substr(start, end - start));
    if (!line.empty()) {
      if (char_count(line) <= limit) return line;
      // The ellipsis comes on top of the limit, so a cut line has limit + 1 characters.
      return line.substr(0, prefix_bytes(line, limit)) + "\xE2\x80\xA6";
    }
    start = end + 1;
  }
  return {};
}

std::string fenced(std::string_view body) {
  std::size_t longest = 0;
  std::size_t run = 0;
  for (char c : body) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  // A fence is closed only by a run of backticks at least as long as itself: a body holding three
  // in a row gets a fence of four.
  const std::string fence(std::max<std::size_t>(3, longest + 1), '`');
  std::string block = fence + "\n" + std::string(body);
  if (!block.ends_with('\n')) block += '\n';
  return block + fence;
}

}  // namespace pelko::files

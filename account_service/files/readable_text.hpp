#pragma once
// Which attached files a model can read as text, and that text as UTF-8.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pelko::files {

// Plain text, Markdown, CSV, JSON, XML, source code and the like: decided by
// the stored media type, or by the name's extension for a generic type.
bool text_like(std::string_view content_type, std::string_view name);

// The file's text as UTF-8: a UTF-8 file (BOM dropped) as it is, a file in a
// charset named by its type converted; nothing when the bytes are not text.
std::optional<std::string> utf8_text(std::string_view bytes, std::string_view content_type);

// The number of characters (code points) of valid UTF-8 text.
std::size_t char_count(std::string_view utf8);
// The byte length of the first `chars` characters of `utf8`.
std::size_t prefix_bytes(std::string_view utf8, std::size_t chars);

// The first line with something on it, cut to `limit` characters.
std::string first_line(std::string_view utf8, std::size_t limit = 120);

// `body` in a fenced block that nothing inside it can close.
std::string fenced(std::string_view body);

}  // namespace pelko::files

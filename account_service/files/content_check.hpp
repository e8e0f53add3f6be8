#pragma once
// What an uploaded file is allowed to be: its declared type checked against
// its bytes, safe display names, and the headers it is served back with.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelko::files {

enum class Family { image, pdf, text, audio };

struct CheckedType {
  std::string content_type;  // the type the file is stored and served as
  Family family = Family::text;
};

enum class Refusal {
  type_not_allowed,  // the declared type is not on the allowed list
  content_mismatch,  // the bytes are not what the type says
};

struct CheckOutcome {
  std::optional<CheckedType> type;
  Refusal refusal = Refusal::type_not_allowed;
  std::string declared;  // the declared media type, lower case, without parameters
};

// `declared` is the part's Content-Type (parameters included). An empty or
// "application/octet-stream" type is taken from the bytes. `allowed` lists
// media types; "text/*" admits every text type. Text must be valid UTF-8
// unless its charset names a single-byte encoding we know, and never
// carries NUL or other binary control bytes.
CheckOutcome check_content(std::string_view declared, std::string_view data,
                           const std::vector<std::string>& allowed);

// The audio types voice input accepts, by their magic bytes.
std::optional<std::string> sniff_audio(std::string_view data);

// The client's file name reduced to a display name: the last path segment,
// control characters removed, valid UTF-8, at most 255 bytes; "file" when
// nothing is left. It is never used as a path.
std::string display_name(std::string_view client_name);

// "attachment" (or "inline" for images) with an ASCII fallback file name and
// the exact UTF-8 name in RFC 5987 form.
std::string content_disposition(std::string_view name, bool inline_display);

}  // namespace pelko::files

/*
 * Checks JSON request bodies and reads typed fields from them. `read_json_object` yields the
 * object that the field readers then search by name; each step returns either a value or a
 * finished `ApiError` that can be sent as it is. A field that is missing and one that is null are
 * treated alike throughout.
 */
#include "http/json_body.hpp"
#include "util/text.hpp"

#include <algorithm>
#include <cctype>

namespace pelko {

using nlohmann::json;

namespace {

using text::lower;

ApiError wrong_type(std::string_view name, std::string_view expected) {
  return errors::invalid_request("Field \"" + std::string(name) + "\" must be " +
                                 std::string(expected) + ".");
}

}  // namespace

// Parameters after the semicolon are ignored, so "Application/JSON; charset=utf-8" passes. Without
// a semicolon, `npos` makes `substr` keep the whole text.
bool is_json_content_type(std::string_view content_type) {
  const auto semicolon = content_type.find(';');
  return lower(text::trim_blanks(content_type.substr(0, semicolon))) == "application/json";
}

ApiResult<json> read_json_object(const http::Request& req, std::size_t limit) {
  if (!is_json_content_type(req.get_header("Content-Type"))) {
    return std::unexpected(errors::unsupported_media_type());
  }
  // Checked before parsing, so an oversized body costs no parse; a body of exactly `limit` bytes
  // passes.
  if (req.body.size() > limit) return std::unexpected(errors::payload_too_large(limit));
  if (req.body.find_first_not_of(" \t\r\n") == std::string::npos) {
    return std::unexpected(
        errors::invalid_json("Request body is empty; a JSON object is expected."));
  }
  // With exceptions turned off by the last argument, broken syntax comes back as a discarded
  // value, which must be tested before use.
  json body = json::parse(req.body, nullptr, false);
  if (body.is_discarded()) {
    return std::unexpected(errors::invalid_json("Request body is not valid JSON."));
  }
  if (!body.is_object()) {
    return std::unexpected(errors::invalid_request("Request body must be a JSON object."));
  }
  return body;
}

// An empty string counts as present; only a missing or null field gives an empty optional.
ApiResult<std::optional<std::string>> optional_string_field(const json& body, std::string_view name,
                                                            std::size_t max_length) {
  const auto it = body.find(name);
  if (it == body.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) return std::unexpected(wrong_type(name, "a string"));
  // Bound by reference, so a string is copied only after passing the length check. The length is
  // in bytes: "é" in UTF-8 counts as two.
  const auto& text = it->get_ref<const std::string&>();
  if (text.size() > max_length) {
    return std::unexpected(errors::invalid_request("Field \"" + std::string(name) +
                                                   "\" is longer than " +
                                                   std::to_string(max_length) + " bytes."));
  }
  return std::optional<std::string>{text};
}

ApiResult<std::string> string_field(const json& body, std::string_view name,
                                    std::size_t max_length) {
  auto value = optional_string_field(body, name, max_length);
  if (!value) return std::unexpected(value.error());
  // The outer layer holds the error, the inner one absence, hence the double dereference at the
  // end.
  if (!*value) {
    return std::unexpected(
        errors::invalid_request("Field \"" + std::string(name) + "\" is required."));
  }
  return **value;
}

ApiResult<std::int64_t> integer_field(const json& body, std::string_view name) {
  const auto it = body.find(name);
  if (it == body.end() || it->is_null()) {
    return std::unexpected(
        errors::invalid_request("Field \"" + std::string(name) + "\" is required."));
  }
  // The parser stores non-negative integers as unsigned, and `is_number_integer` is true for them
  // too, so this test comes first. 9223372036854775808 is refused here instead of turning negative
  // in the cast.
  if (it->is_number_unsigned()) {
    if (it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
      return std::unexpected(wrong_type(name, "an integer in range"));
    }
    return static_cast<std::int64_t>(it->get<std::uint64_t>());
  }
  // A number written as 1.0 is stored as floating point and is refused.
  if (!it->is_number_integer()) return std::unexpected(wrong_type(name, "an integer"));
  return it->get<std::int64_t>();
}

ApiResult<std::optional<bool>> optional_bool_field(const json& body, std::string_view name) {
  const auto it = body.find(name);
  if (it == body.end() || it->is_null()) return std::optional<bool>{};
  if (!it->is_boolean()) return std::unexpected(wrong_type(name, "true or false"));
  return std::optional<bool>{it->get<bool>()};
}

}  // namespace pelko

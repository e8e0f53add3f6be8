#pragma once
// Reading JSON request bodies: media type, size, syntax and field types, each
// with its own error form.
#include "http/message.hpp"

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "http/errors.hpp"

namespace pelko {

template <class T>
using ApiResult = std::expected<T, ApiError>;

bool is_json_content_type(std::string_view content_type);

// The body as a JSON object: 415 for another media type, 413 above `limit`,
// 400 "invalid_json" for broken syntax, 400 "invalid_request" for a non-object.
ApiResult<nlohmann::json> read_json_object(const http::Request& req, std::size_t limit);

ApiResult<std::string> string_field(const nlohmann::json& body, std::string_view name,
                                    std::size_t max_length = 4096);
ApiResult<std::optional<std::string>> optional_string_field(const nlohmann::json& body,
                                                            std::string_view name,
                                                            std::size_t max_length = 4096);
ApiResult<std::int64_t> integer_field(const nlohmann::json& body, std::string_view name);
ApiResult<std::optional<bool>> optional_bool_field(const nlohmann::json& body,
                                                   std::string_view name);

}  // namespace pelko

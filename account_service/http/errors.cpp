/*
 * Builds the JSON form of failed answers. Small factories fix the status, code and type of known
 * failures, `error_body` turns such a value into JSON, and `send_error` passes it through
 * `send_json` and `dump_json` into a response. `for_status` starts from a bare status number and
 * reuses the factories where their fixed text fits.
 */
#include "http/errors.hpp"

namespace pelko {

nlohmann::json error_body(const ApiError& error) {
  // A braced list whose elements are all pairs starting with a string becomes a JSON object, not
  // an array, so the nested braces here and below must stay. Null or empty details leave the key
  // out altogether.
  nlohmann::json inner = {{"code", error.code}, {"type", error.type}, {"message", error.message}};
  if (error.details.is_object() && !error.details.empty()) inner["details"] = error.details;
  return {{"error", std::move(inner)}};
}

// An indent of -1 gives compact output. The default error handler would throw on invalid UTF-8, in
// the middle of writing an answer.
std::string dump_json(const nlohmann::json& body) {
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void send_json(http::Response& res, const nlohmann::json& body, int status) {
  res.status = status;
  res.set_content(dump_json(body), "application/json");
}

void send_error(http::Response& res, const ApiError& error) {
  send_json(res, error_body(error), error.status);
}

namespace errors {

namespace {
constexpr const char* kInvalidRequest = "invalid_request_error";
}

ApiError bad_request(std::string message) {
  return {400, "bad_request", kInvalidRequest, std::move(message)};
}

ApiError invalid_json(std::string message) {
  return {400, "invalid_json", kInvalidRequest, std::move(message)};
}

ApiError invalid_request(std::string message) {
  return {400, "invalid_request", kInvalidRequest, std::move(message)};
}

ApiError unauthorized() {
  return {401, "unauthorized", "authentication_error", "Sign in to continue."};
}

ApiError not_found() { return {404, "not_found", "not_found_error", "Not found."}; }

ApiError method_not_allowed() {
  return {405, "method_not_allowed", kInvalidRequest, "Method not allowed for this path."};
}

ApiError payload_too_large(std::size_t limit) {
  return {413, "payload_too_large", kInvalidRequest,
          "Request body is larger than " + std::to_string(limit) + " bytes."};
}

ApiError length_required() {
  return {411, "length_required", kInvalidRequest, "A request body needs a Content-Length."};
}

ApiError unsupported_media_type() {
  return {415, "unsupported_media_type", kInvalidRequest, "Content-Type must be application/json."};
}

// Shares its status and code with `unsupported_media_type`; only the message tells a client which
// header was refused.
ApiError unsupported_encoding() {
  return {415, "unsupported_media_type", kInvalidRequest,
          "Request bodies must not be compressed (Content-Encoding: identity only)."};
}

ApiError too_many_connections() {
  return {503, "too_many_connections", "server_error",
          "Too many open connections from this address."};
}

ApiError internal() { return {500, "internal_error", "server_error", "Internal server error."}; }

ApiError for_status(int status) {
  switch (status) {
    case 400:
      return bad_request("Malformed request.");
    case 401:
      return unauthorized();
    case 404:
      return not_found();
    case 405:
      return method_not_allowed();
    case 411:
      return length_required();
    case 413:
      // A bare status carries no limit, so this text names no number, unlike `payload_too_large`.
      return {413, "payload_too_large", kInvalidRequest, "Request body is too large."};
    case 408:
      return {408, "request_timeout", kInvalidRequest, "The request took too long to arrive."};
    case 414:
      return {414, "uri_too_long", kInvalidRequest, "Request address is too long."};
    case 415:
      return unsupported_media_type();
    case 431:
      return {431, "header_fields_too_large", kInvalidRequest,
              "Request headers are too many or too large."};
    case 503:
      return too_many_connections();
    default:
      break;
  }
  // Other statuses keep their number under a general code: 502 becomes "internal_error", 409
  // becomes "request_failed".
  if (status >= 500) return {status, "internal_error", "server_error", "Internal server error."};
  return {status, "request_failed", kInvalidRequest, "Request failed."};
}

}  // namespace errors

}  // namespace pelko

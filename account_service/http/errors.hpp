#pragma once
// Every failed answer carries {"error": {"code", "type", "message"}}, and
// "details" when the failure has facts a client may show apart from the
// sentence (the agent, a model provider's own status and words).
#include "http/message.hpp"

#include <nlohmann/json.hpp>
#include <string>

namespace pelko {

struct ApiError {
  int status = 500;
  std::string code;
  std::string type;
  std::string message;
  nlohmann::json details = nullptr;  // an object, or null for none
};

nlohmann::json error_body(const ApiError& error);
void send_error(http::Response& res, const ApiError& error);
void send_json(http::Response& res, const nlohmann::json& body, int status = 200);
// Invalid UTF-8 that reached the store is replaced instead of failing the answer.
std::string dump_json(const nlohmann::json& body);

namespace errors {

ApiError bad_request(std::string message);
ApiError invalid_json(std::string message);
ApiError invalid_request(std::string message);
ApiError unauthorized();
ApiError not_found();
ApiError method_not_allowed();
ApiError payload_too_large(std::size_t limit);
ApiError length_required();
ApiError unsupported_media_type();
ApiError unsupported_encoding();
ApiError too_many_connections();
ApiError internal();
// The error form for a status produced below the handlers (by the HTTP layer).
ApiError for_status(int status);

}  // namespace errors

}  // namespace pelko

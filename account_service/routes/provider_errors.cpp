/*
 * Turns a failed provider call into the ApiError a client receives. The failure kind picks the
 * status, code, type and sentence, while the particulars are gathered separately into the details
 * object. A missing provider record takes the same route with a blank failure, so both entry
 * points build their details through one helper. A cancelled request is the exception and leaves
 * early without details.
 */
#include "routes/provider_errors.hpp"

namespace pelko {

namespace {

using nlohmann::json;

// "of agent Coder" when the agent is known, else nothing.
std::string of_agent(const FailedAgent& agent) {
  return agent.name.empty() ? std::string() : " of agent " + agent.name;
}

json details_of(const providers::ProviderFailure& failure, const FailedAgent& agent) {
  json details = json::object();
  // Zero is the default id of FailedAgent and counts as unknown, so the key is absent rather than
  // 0.
  if (agent.id > 0) details["agentId"] = agent.id;
  if (!agent.name.empty()) details["agentName"] = agent.name;
  if (failure.provider_status > 0) details["providerStatus"] = failure.provider_status;
  if (!failure.provider_message.empty()) details["providerMessage"] = failure.provider_message;
  // Our own account of what went wrong (which limit ran out, where a stream
  // broke off): the sentence stays short, the particulars stay one click away.
  if (!failure.message.empty()) details["reason"] = failure.message;
  return details;
}

}  // namespace

ApiError provider_error(const providers::ProviderFailure& failure, const FailedAgent& agent) {
  using providers::FailureKind;
  namespace code = provider_codes;
  ApiError error;
  // There is no default case: a new FailureKind needs its own branch, or the error would go out
  // default-constructed with just its details filled in.
  switch (failure.kind) {
    case FailureKind::cancelled:
      return {499, code::kCancelled, "invalid_request_error", "Request cancelled."};
    case FailureKind::key_refused:
      error = {502, code::kKeyRefused, "server_error",
               "The model provider refused the API key" + of_agent(agent) + "."};
      break;
    case FailureKind::unreachable:
      error = {502, code::kUnreachable, "server_error",
               "The model provider" + of_agent(agent) + " cannot be reached."};
      break;
    case FailureKind::quota:
      error = {429, code::kQuota, "rate_limit_error",
               "The model provider" + of_agent(agent) + " reached its rate limit or quota."};
      break;
    // Both kinds share one status and code; a late first byte has its own code below.
    case FailureKind::timeout:
    case FailureKind::provider_timeout:
      error = {504, code::kTimeout, "server_error",
               "The model provider" + of_agent(agent) + " did not answer in time."};
      break;
    case FailureKind::first_byte_timeout:
      error = {504, code::kFirstByteTimeout, "server_error",
               "The model provider" + of_agent(agent) + " did not start its answer in time."};
      break;
    case FailureKind::upstream:
      error = {502, code::kFailed, "server_error",
               "The model provider" + of_agent(agent) + " failed to answer."};
      break;
  }
  error.details = details_of(failure, agent);
  return error;
}

ApiError provider_missing(const FailedAgent& agent, const std::string& provider_name) {
  ApiError error{
      502, provider_codes::kMissing, "server_error",
      "The model provider \"" + provider_name + "\"" + of_agent(agent) + " is not configured."};
  // With a blank failure, details can still name the agent.
  error.details = details_of({}, agent);
  return error;
}

}  // namespace pelko

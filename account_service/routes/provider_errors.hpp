#pragma once
// How a model provider's failure reaches the client: one error code per kind
// of failure, our own sentence, and the provider's status and words in
// "details" so the client can show them apart. Clients choose their text by
// the code, never by the message.
#include <string>

#include "http/errors.hpp"
#include "providers/provider.hpp"

namespace pelko {

namespace provider_codes {
inline constexpr const char* kKeyRefused = "provider_key_refused";               // 502
inline constexpr const char* kUnreachable = "provider_unreachable";              // 502
inline constexpr const char* kFailed = "upstream_error";                         // 502
inline constexpr const char* kQuota = "provider_quota";                          // 429
inline constexpr const char* kTimeout = "provider_timeout";                      // 504
inline constexpr const char* kFirstByteTimeout = "provider_first_byte_timeout";  // 504
inline constexpr const char* kMissing = "provider_missing";                      // 502
inline constexpr const char* kCancelled = "request_cancelled";                   // 499
}  // namespace provider_codes

// The agent the failed call was for; an empty name leaves it out.
struct FailedAgent {
  std::int64_t id = 0;
  std::string name;
};

ApiError provider_error(const providers::ProviderFailure& failure, const FailedAgent& agent = {});

// The agent names a provider record that does not exist.
ApiError provider_missing(const FailedAgent& agent, const std::string& provider_name);

}  // namespace pelko

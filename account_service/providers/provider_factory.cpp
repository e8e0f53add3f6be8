/*
 * Chooses and builds the provider for a stored record: the offline scheme is tested first, and
 * such a record ignores the time-outs.
 */
#include "providers/provider_factory.hpp"

#include "providers/offline_responder.hpp"
#include "providers/openai_provider.hpp"

namespace pelko::providers {

bool is_offline_record(const Provider& record) {
  return record.base_url.starts_with(kOfflineScheme);
}

std::unique_ptr<ModelProvider> make_provider(const Provider& record, Timeouts timeouts) {
  if (is_offline_record(record)) return std::make_unique<OfflineResponder>();
  // Zero or a negative number in the record keeps the service's default; 5000 makes the total
  // limit five seconds.
  if (record.timeout_ms > 0) timeouts.total = std::chrono::milliseconds(record.timeout_ms);
  if (record.first_byte_timeout_ms > 0)
    timeouts.first_byte = std::chrono::milliseconds(record.first_byte_timeout_ms);
  return std::make_unique<OpenAiProvider>(
      OpenAiSettings{record.base_url, record.model, record.api_key_env, timeouts});
}

}  // namespace pelko::providers

#pragma once
// The provider behind a stored provider record.
#include <memory>

#include "providers/provider.hpp"
#include "store/store.hpp"

namespace pelko::providers {

// Base URLs of this scheme name the built-in offline responder.
inline constexpr std::string_view kOfflineScheme = "offline:";

bool is_offline_record(const Provider& record);
// `timeouts` are the service's defaults; the record's own time-outs win.
std::unique_ptr<ModelProvider> make_provider(const Provider& record, Timeouts timeouts);

}  // namespace pelko::providers

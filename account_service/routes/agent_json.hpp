#pragma once
// An agent as the product routes answer it (GET /agents and the owner's
// agent routes alike).
#include <nlohmann/json.hpp>

#include "store/store.hpp"

namespace pelko {

nlohmann::json agent_json(const Agent& agent);

}  // namespace pelko

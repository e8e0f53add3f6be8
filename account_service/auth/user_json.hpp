#pragma once
#include <nlohmann/json.hpp>

#include "store/store.hpp"

namespace pelko {

// The user record every sign-in answer and the status read return.
nlohmann::json user_json(const User& user);

}  // namespace pelko

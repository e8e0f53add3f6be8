#pragma once
#include <nlohmann/json.hpp>
#include <string>

#include "store/store.hpp"

namespace pelko {

// The user record every sign-in answer and the status read return.
nlohmann::json user_json(const User& user);

// The same record as JSON text, as `dump_json(user_json(user))` writes it.
std::string user_json_text(const User& user);

}  // namespace pelko

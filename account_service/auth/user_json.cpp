/*
 * Builds the JSON form of a user from three fields.
 */
#include "auth/user_json.hpp"

namespace pelko {

nlohmann::json user_json(const User& user) {
  return {{"id", user.id}, {"displayName", user.display_name}, {"email", user.email}};
}

}  // namespace pelko

#pragma once
// A new account: the user row and a starter project "My agents" with a few
// agents of distinct purposes, bound to the configured default provider
// (the offline responder until the admin names a real one).
#include <string>
#include <vector>

#include "pelko/result.hpp"
#include "store/store.hpp"

namespace pelko {

inline constexpr std::string_view kStarterProjectName = "My agents";

const std::vector<StarterAgent>& starter_agents();

// Creates the user, then the starter project. A failure of the second step
// is returned as `project_error` with the user kept, so the sign-in goes on.
struct NewAccount {
  User user;
  std::string project_error;
};
Result<NewAccount> create_account(Store& store, const std::string& email,
                                  const std::string& display_name, const std::string& password_hash,
                                  const std::string& provider_name);

// The starter project for an existing user (admin-created users).
Result<std::int64_t> create_starter_project(Store& store, std::int64_t user_id,
                                            const std::string& provider_name);

}  // namespace pelko

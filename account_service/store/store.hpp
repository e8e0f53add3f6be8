#pragma once
// The service's persistent state behind one interface, so that a shared
// database can replace the embedded SQLite file for a multi-instance setup.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pelko/result.hpp"
#include "store/account_store.hpp"

namespace pelko {

struct User {
  std::int64_t id = 0;
  std::string display_name;
  std::string email;
  std::int64_t created_at = 0;  // Unix seconds
};

struct SessionRecord {
  std::string token_hash;  // hex digest; the token itself is never stored
  std::int64_t user_id = 0;
  std::int64_t created_at = 0;
  std::int64_t expires_at = 0;
};

struct SessionWithUser {
  SessionRecord session;
  User user;
};

struct Project {
  std::int64_t id = 0;
  std::string name;
  std::int64_t owner_id = 0;
  std::string owner_email;
  std::int64_t created_at = 0;
};

struct Provider {
  std::int64_t id = 0;
  std::string name;
  std::string base_url;
  std::string model;
  std::string api_key_env;  // name of the environment variable, empty for none
  std::int64_t created_at = 0;
  // 0: the service's provider_timeout_ms.
  std::int64_t timeout_ms = 0;
  // How long the provider may stay silent before its answer starts; 0: the
  // default (30 s). Fails a stalled provider long before the total time-out.
  std::int64_t first_byte_timeout_ms = 0;
  // Whether the model sees images; a text-only one gets a note instead.
  bool vision = true;
  // The longest side of an image it is sent; 0: the default (2048 px).
  std::int64_t max_image_side = 0;
};

struct Agent {
  std::int64_t id = 0;
  std::int64_t project_id = 0;
  std::string project_name;
  std::string name;
  std::int64_t provider_id = 0;
  std::string provider_name;
  std::string model;  // the agent's own model, else the provider's
  std::optional<std::string> prompt;
  std::optional<std::string> path;  // what the agent is for, in a few words
  bool root = false;
  bool active = true;
  std::int64_t created_at = 0;
};

struct NewAgent {
  std::int64_t project_id = 0;
  std::string name;
  std::int64_t provider_id = 0;
  std::optional<std::string> model;
  std::optional<std::string> prompt;
  bool active = true;
};

// What an owner changes of an agent; unset fields stay as they are.
struct AgentChange {
  std::optional<std::string> name;
  std::optional<std::int64_t> provider_id;
  // The agent's own model; an inner nullopt makes it follow its provider's.
  std::optional<std::optional<std::string>> model;
  // An inner nullopt removes the instruction.
  std::optional<std::optional<std::string>> prompt;
  std::optional<bool> active;
};

// Errors are texts for the log and the admin command line; callers decide
// what the HTTP client sees. A uniqueness conflict is reported as
// `kConflict` + details so callers can tell it apart.
inline constexpr std::string_view kConflict = "conflict: ";

class Store : public AccountStore {
 public:
  virtual ~Store() = default;

  virtual Result<User> create_user(const std::string& email, const std::string& display_name,
                                   const std::string& password_hash) = 0;
  virtual Result<std::optional<User>> find_user(std::int64_t id) = 0;
  virtual Result<std::optional<User>> find_user_by_email(const std::string& email) = 0;
  virtual Result<std::optional<std::string>> password_hash(std::int64_t user_id) = 0;
  virtual Status set_password_hash(std::int64_t user_id, const std::string& password_hash) = 0;
  virtual Result<std::vector<User>> list_users() = 0;

  virtual Status create_session(const SessionRecord& session) = 0;
  virtual Result<std::optional<SessionRecord>> find_session(const std::string& token_hash) = 0;
  // The session and its user in one read: the lookup behind every signed-in request.
  virtual Result<std::optional<SessionWithUser>> find_session_with_user(
      const std::string& token_hash) = 0;
  virtual Status delete_session(const std::string& token_hash) = 0;
  virtual Status delete_sessions_of_user(std::int64_t user_id) = 0;
  virtual Result<int> delete_expired_sessions(std::int64_t now) = 0;

  virtual Result<Project> create_project(const std::string& name, std::int64_t owner_id) = 0;
  virtual Result<std::optional<Project>> find_project(std::int64_t id) = 0;
  virtual Result<std::vector<Project>> list_projects() = 0;
  // Projects the user owns or belongs to.
  virtual Result<std::vector<Project>> projects_of_user(std::int64_t user_id) = 0;

  virtual Result<Provider> create_provider(const Provider& provider) = 0;
  virtual Result<std::optional<Provider>> find_provider_by_name(const std::string& name) = 0;
  virtual Result<std::vector<Provider>> list_providers() = 0;

  virtual Result<Agent> create_agent(const NewAgent& agent) = 0;
  virtual Result<std::vector<Agent>> list_agents() = 0;
  virtual Result<std::vector<Agent>> agents_of_project(std::int64_t project_id) = 0;
  // The changed agent; nullopt when the project has no such agent.
  virtual Result<std::optional<Agent>> update_agent(std::int64_t project_id, std::int64_t agent_id,
                                                    const AgentChange& change) = 0;
  // False when the project has no such agent. When the main agent goes, the
  // oldest remaining one becomes the project's main agent.
  virtual Result<bool> delete_agent(std::int64_t project_id, std::int64_t agent_id) = 0;
};

}  // namespace pelko

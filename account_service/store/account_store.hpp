#pragma once
// The store's part for sign-in extras and the per-user product data:
// outside identities, the second factor, one-time tokens, the starter
// project, project settings, agent memories, skills, credits and the model
// catalog. Store inherits it; SqliteStore implements it in
// sqlite_account_store.cpp.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pelko/result.hpp"

namespace pelko {

enum class CodeCheck { accepted, wrong, none };

struct StarterAgent {
  std::string name;
  std::string path;  // what the agent is for, in a few words
  std::string prompt;
};

struct AgentMemory {
  std::int64_t id = 0;
  std::int64_t agent_id = 0;
  std::string name;
  std::string body;
  std::int64_t created_at = 0;
};

struct SkillRecord {
  std::int64_t id = 0;
  std::optional<std::int64_t> owner_id;  // null: offered to every user
  std::string slug;
  std::string title;
  std::string description;
  std::optional<std::string> instruction;
  std::int64_t credit_surcharge = 0;
  std::optional<std::string> category;
  std::optional<std::string> output_type;
  std::int64_t created_at = 0;
};

struct CreditAccount {
  std::int64_t limit = 0;
  std::int64_t used = 0;
  std::int64_t period_start = 0;
  std::int64_t period_end = 0;
};

struct CatalogEntry {
  std::int64_t metadata_id = 0;
  std::string model_id;
  std::string title;
  std::optional<std::string> provider;
  std::optional<std::string> description;
  std::optional<std::string> description_ru;
  std::optional<std::string> release_date;
  std::optional<std::int64_t> context_size;
  std::int64_t interaction_weight = 1;
};

struct AgentDetails {
  std::int64_t id = 0;
  std::int64_t project_id = 0;
  std::string name;
  std::string provider_name;
  std::string model;
  std::optional<std::string> prompt;
  std::optional<std::string> path;
  bool root = false;
  bool active = true;
  std::int64_t created_at = 0;
};

inline constexpr std::string_view kHandoffPurpose = "handoff";
inline constexpr std::string_view kPasswordResetPurpose = "password_reset";

class AccountStore {
 public:
  virtual ~AccountStore() = default;

  // "google" or "telegram" and that provider's stable account id.
  virtual Result<std::optional<std::int64_t>> user_of_identity(const std::string& provider,
                                                               const std::string& subject) = 0;
  virtual Status link_identity(const std::string& provider, const std::string& subject,
                               std::int64_t user_id) = 0;

  // The Telegram chat that receives the user's codes; nullopt: no second factor.
  virtual Result<std::optional<std::string>> second_factor_chat(std::int64_t user_id) = 0;
  virtual Status set_second_factor_chat(std::int64_t user_id,
                                        const std::optional<std::string>& chat_id) = 0;
  // Replaces any earlier code of the user.
  virtual Status put_second_factor_code(std::int64_t user_id, const std::string& digest,
                                        std::int64_t issued_at, std::int64_t expires_at) = 0;
  virtual Result<std::optional<std::int64_t>> second_factor_code_issued_at(std::int64_t user_id,
                                                                           std::int64_t now) = 0;
  // Accepted: the code is used up. Wrong: one more failed attempt; the code
  // is withdrawn after `max_attempts`. None: no live code.
  virtual Result<CodeCheck> check_second_factor_code(std::int64_t user_id,
                                                     const std::string& digest, std::int64_t now,
                                                     int max_attempts) = 0;

  virtual Status put_one_time_token(const std::string& digest, std::string_view purpose,
                                    std::int64_t user_id, std::int64_t expires_at) = 0;
  // Removes the token in the same step it is read: it works once.
  virtual Result<std::optional<std::int64_t>> consume_one_time_token(const std::string& digest,
                                                                     std::string_view purpose,
                                                                     std::int64_t now) = 0;
  virtual Status delete_one_time_tokens(std::int64_t user_id, std::string_view purpose) = 0;

  // A project named `project_name` owned by the user, with the agents (the
  // first one its main agent), all on the named provider; one transaction.
  virtual Result<std::int64_t> create_starter_project(std::int64_t user_id,
                                                      const std::string& project_name,
                                                      const std::string& provider_name,
                                                      const std::vector<StarterAgent>& agents) = 0;
  virtual Result<bool> is_project_member(std::int64_t project_id, std::int64_t user_id) = 0;
  virtual Result<std::optional<AgentDetails>> find_agent_in_project(std::int64_t project_id,
                                                                    std::int64_t agent_id) = 0;
  // Moves every agent on provider `from` (all agents when empty) to `to`;
  // returns how many moved.
  virtual Result<int> move_agents_to_provider(const std::string& from, const std::string& to) = 0;

  // The stored settings record (JSON text), or nullopt.
  virtual Result<std::optional<std::string>> project_settings(std::int64_t project_id) = 0;
  // Reads, changes and writes the record under one lock, so concurrent
  // partial updates never lose each other's fields. `change` gets the stored
  // text (or nullopt) and returns the new text, or an error that aborts.
  using SettingsChange =
      std::function<Result<std::string>(const std::optional<std::string>& stored)>;
  virtual Result<std::string> update_project_settings(std::int64_t project_id,
                                                      const SettingsChange& change) = 0;

  virtual Result<std::vector<AgentMemory>> agent_memories(std::int64_t agent_id) = 0;
  virtual Result<AgentMemory> add_agent_memory(std::int64_t agent_id, const std::string& name,
                                               const std::string& body) = 0;
  virtual Result<bool> delete_agent_memory(std::int64_t agent_id, std::int64_t memory_id) = 0;

  // Skills offered to everyone and those the user made.
  virtual Result<std::vector<SkillRecord>> skills_for_user(std::int64_t user_id) = 0;

  // The user's credit period, started (or rolled over) at `now`.
  virtual Result<CreditAccount> credit_account(std::int64_t user_id, std::int64_t now,
                                               std::int64_t period_limit,
                                               std::int64_t period_seconds) = 0;
  virtual Status charge_credits(std::int64_t user_id, std::int64_t amount) = 0;

  // Every model a provider or agent names gets a catalog row (and so a
  // metadata id) the first time it is listed.
  virtual Result<std::vector<CatalogEntry>> catalog_models() = 0;
  virtual Result<std::optional<CatalogEntry>> find_catalog_model(std::int64_t metadata_id) = 0;
};

}  // namespace pelko

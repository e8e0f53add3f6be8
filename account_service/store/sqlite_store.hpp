#pragma once
#include <chrono>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "store/sqlite.hpp"
#include "store/store.hpp"

namespace pelko {

class SqliteStore final : public Store {
 public:
  // Opens (creating if needed) the database file, switches on WAL and foreign
  // keys, and runs the pending schema migrations.
  static Result<std::unique_ptr<SqliteStore>> open(const std::string& path);

  Result<User> create_user(const std::string& email, const std::string& display_name,
                           const std::string& password_hash) override;
  Result<std::optional<User>> find_user(std::int64_t id) override;
  Result<std::optional<User>> find_user_by_email(const std::string& email) override;
  Result<std::optional<std::string>> password_hash(std::int64_t user_id) override;
  Status set_password_hash(std::int64_t user_id, const std::string& password_hash) override;
  Result<std::vector<User>> list_users() override;

  Status create_session(const SessionRecord& session) override;
  Result<std::optional<SessionRecord>> find_session(const std::string& token_hash) override;
  Result<std::optional<SessionWithUser>> find_session_with_user(
      const std::string& token_hash) override;
  Status delete_session(const std::string& token_hash) override;
  Status delete_sessions_of_user(std::int64_t user_id) override;
  Result<int> delete_expired_sessions(std::int64_t now) override;

  Result<Project> create_project(const std::string& name, std::int64_t owner_id) override;
  Result<std::optional<Project>> find_project(std::int64_t id) override;
  Result<std::vector<Project>> list_projects() override;
  Result<std::vector<Project>> projects_of_user(std::int64_t user_id) override;

  Result<Provider> create_provider(const Provider& provider) override;
  Result<std::optional<Provider>> find_provider_by_name(const std::string& name) override;
  Result<std::vector<Provider>> list_providers() override;

  Result<Agent> create_agent(const NewAgent& agent) override;
  Result<std::vector<Agent>> list_agents() override;
  Result<std::vector<Agent>> agents_of_project(std::int64_t project_id) override;
  Result<std::optional<Agent>> update_agent(std::int64_t project_id, std::int64_t agent_id,
                                            const AgentChange& change) override;
  Result<bool> delete_agent(std::int64_t project_id, std::int64_t agent_id) override;

  // Sign-in extras and product data (sqlite_account_store.cpp).
  Result<std::optional<std::int64_t>> user_of_identity(const std::string& provider,
                                                       const std::string& subject) override;
  Status link_identity(const std::string& provider, const std::string& subject,
                       std::int64_t user_id) override;
  Result<std::optional<std::string>> second_factor_chat(std::int64_t user_id) override;
  Status set_second_factor_chat(std::int64_t user_id,
                                const std::optional<std::string>& chat_id) override;
  Status put_second_factor_code(std::int64_t user_id, const std::string& digest,
                                std::int64_t issued_at, std::int64_t expires_at) override;
  Result<std::optional<std::int64_t>> second_factor_code_issued_at(std::int64_t user_id,
                                                                   std::int64_t now) override;
  Result<CodeCheck> check_second_factor_code(std::int64_t user_id, const std::string& digest,
                                             std::int64_t now, int max_attempts) override;
  Status put_one_time_token(const std::string& digest, std::string_view purpose,
                            std::int64_t user_id, std::int64_t expires_at) override;
  Result<std::optional<std::int64_t>> consume_one_time_token(const std::string& digest,
                                                             std::string_view purpose,
                                                             std::int64_t now) override;
  Status delete_one_time_tokens(std::int64_t user_id, std::string_view purpose) override;
  Result<std::int64_t> create_starter_project(std::int64_t user_id, const std::string& project_name,
                                              const std::string& provider_name,
                                              const std::vector<StarterAgent>& agents) override;
  Result<bool> is_project_member(std::int64_t project_id, std::int64_t user_id) override;
  Result<std::optional<AgentDetails>> find_agent_in_project(std::int64_t project_id,
                                                            std::int64_t agent_id) override;
  Result<int> move_agents_to_provider(const std::string& from, const std::string& to) override;
  Result<std::optional<std::string>> project_settings(std::int64_t project_id) override;
  Result<std::string> update_project_settings(std::int64_t project_id,
                                              const SettingsChange& change) override;
  Result<std::vector<AgentMemory>> agent_memories(std::int64_t agent_id) override;
  Result<AgentMemory> add_agent_memory(std::int64_t agent_id, const std::string& name,
                                       const std::string& body) override;
  Result<bool> delete_agent_memory(std::int64_t agent_id, std::int64_t memory_id) override;
  Result<std::vector<SkillRecord>> skills_for_user(std::int64_t user_id) override;
  Result<CreditAccount> credit_account(std::int64_t user_id, std::int64_t now,
                                       std::int64_t period_limit,
                                       std::int64_t period_seconds) override;
  Status charge_credits(std::int64_t user_id, std::int64_t amount) override;
  Result<std::vector<CatalogEntry>> catalog_models() override;
  Result<std::optional<CatalogEntry>> find_catalog_model(std::int64_t metadata_id) override;

 private:
  SqliteStore(sqlite::Database db, std::string path) : db_(std::move(db)), path_(std::move(path)) {}

  // Runs `read` on a reading connection of its own, beside the writer and
  // other readers (WAL), so that the per-request session lookup never queues
  // behind a write. Without a file to share it runs on the main connection.
  template <class T, class Read>
  Result<T> with_reader(Read read);

  Result<std::vector<Project>> query_projects(std::string_view where,
                                              const std::vector<sqlite::Value>& values);
  Result<std::vector<Agent>> query_agents(std::string_view where,
                                          const std::vector<sqlite::Value>& values);

  // One connection shared by the server's worker threads; the lock also keeps
  // multi-statement writes atomic.
  std::mutex mutex_;
  sqlite::Database db_;
  std::string path_;
  // Idle reading connections; one is lent to each concurrent reader.
  std::mutex readers_mutex_;
  std::vector<std::unique_ptr<sqlite::Database>> readers_;

  // Sessions read since the last commit. Every request of a signed-in client
  // looks its session up; a read transaction costs far more than the request
  // around it. An entry holds only while the database's commit mark is the
  // one it was read under: any commit, from this process or another (the
  // admin command line), ends every entry at once. A second's lifetime caps
  // an entry even so.
  struct CachedSession {
    SessionWithUser found;
    std::chrono::steady_clock::time_point read_at;
  };
  std::optional<SessionWithUser> cached_session(const sqlite::CommitMark& mark,
                                                const std::string& token_hash);
  void cache_session(const sqlite::CommitMark& mark, const SessionWithUser& found);
  bool watching_commits_ = false;
  // Lookups share it: every request of every I/O thread takes it.
  std::shared_mutex session_cache_mutex_;
  sqlite::CommitMark session_cache_mark_;
  std::unordered_map<std::string, CachedSession> session_cache_;
};

}  // namespace pelko

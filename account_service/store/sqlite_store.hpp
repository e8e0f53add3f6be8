#pragma once
#include <memory>
#include <mutex>
#include <string>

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

 private:
  explicit SqliteStore(sqlite::Database db) : db_(std::move(db)) {}

  Result<std::vector<Project>> query_projects(std::string_view where,
                                              const std::vector<sqlite::Value>& values);
  Result<std::vector<Agent>> query_agents(std::string_view where,
                                          const std::vector<sqlite::Value>& values);

  // One connection shared by the server's worker threads; the lock also keeps
  // multi-statement writes atomic.
  std::mutex mutex_;
  sqlite::Database db_;
};

}  // namespace pelko

#include "store/migrations.hpp"

#include <array>
#include <string>
#include <string_view>

namespace pelko {

namespace {

// Append only: a released step is never edited, later changes add a step.
constexpr std::array<std::string_view, 1> kSteps = {
    R"sql(
CREATE TABLE users (
  id INTEGER PRIMARY KEY,
  email TEXT NOT NULL UNIQUE COLLATE NOCASE,
  display_name TEXT NOT NULL,
  password_hash TEXT,
  created_at INTEGER NOT NULL
);
CREATE TABLE sessions (
  token_hash TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  created_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL
);
CREATE INDEX sessions_by_user ON sessions(user_id);
CREATE INDEX sessions_by_expiry ON sessions(expires_at);
CREATE TABLE projects (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  owner_id INTEGER NOT NULL REFERENCES users(id),
  created_at INTEGER NOT NULL
);
CREATE TABLE project_members (
  project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  role TEXT NOT NULL,
  PRIMARY KEY (project_id, user_id)
);
CREATE INDEX project_members_by_user ON project_members(user_id);
CREATE TABLE providers (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  base_url TEXT NOT NULL,
  model TEXT NOT NULL,
  api_key_env TEXT,
  created_at INTEGER NOT NULL
);
CREATE TABLE agents (
  id INTEGER PRIMARY KEY,
  project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  provider_id INTEGER NOT NULL REFERENCES providers(id),
  model TEXT,
  prompt TEXT,
  is_root INTEGER NOT NULL DEFAULT 0,
  is_active INTEGER NOT NULL DEFAULT 1,
  created_at INTEGER NOT NULL
);
CREATE INDEX agents_by_project ON agents(project_id);
)sql",
};

}  // namespace

int latest_schema_version() { return static_cast<int>(kSteps.size()); }

Result<int> schema_version(sqlite::Database& db) {
  auto stmt = db.prepare("PRAGMA user_version");
  if (!stmt) return fail(stmt.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  return *row ? static_cast<int>(stmt->integer(0)) : 0;
}

Status migrate(sqlite::Database& db) {
  auto current = schema_version(db);
  if (!current) return fail(current.error());
  if (*current > latest_schema_version()) {
    return fail("database schema version " + std::to_string(*current) +
                " is newer than this build supports (" +
                std::to_string(latest_schema_version()) + ")");
  }
  for (int version = *current; version < latest_schema_version(); ++version) {
    if (auto begun = db.exec_script("BEGIN IMMEDIATE"); !begun) return begun;
    // The version number comes from this table, never from input.
    const std::string script = std::string(kSteps[static_cast<std::size_t>(version)]) +
                               "\nPRAGMA user_version = " + std::to_string(version + 1) + ";";
    if (auto applied = db.exec_script(script); !applied) {
      (void)db.exec_script("ROLLBACK");
      return fail("schema step " + std::to_string(version + 1) + " failed: " + applied.error());
    }
    if (auto committed = db.exec_script("COMMIT"); !committed) {
      (void)db.exec_script("ROLLBACK");
      return committed;
    }
  }
  return {};
}

}  // namespace pelko

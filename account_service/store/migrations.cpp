/*
 * Holds the schema as an ordered table of SQL steps and brings a database forward through them.
 * The number in SQLite's user_version is the count of steps already applied, so it is also the
 * index of the next one to run. migrate() reads it through schema_version(), refuses a number
 * above the table's length, then runs the remaining steps in order, one transaction each, storing
 * the new number in the same transaction as the step's changes. A run that stops halfway therefore
 * leaves the database at the last completed step, and the next call goes on from there.
 */
#include "store/migrations.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace pelko {

namespace {

// Append only: a released step is never edited, later changes add a step.
constexpr std::array<std::string_view, 7> kSteps = {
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
    // Sign-in extras and per-user product data.
    R"sql(
ALTER TABLE agents ADD COLUMN path TEXT;
CREATE TABLE user_identities (
  provider TEXT NOT NULL,
  subject TEXT NOT NULL,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  created_at INTEGER NOT NULL,
  PRIMARY KEY (provider, subject)
);
CREATE INDEX user_identities_by_user ON user_identities(user_id);
CREATE TABLE second_factor (
  user_id INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
  telegram_chat_id TEXT NOT NULL,
  enabled_at INTEGER NOT NULL
);
CREATE TABLE second_factor_codes (
  user_id INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
  code_digest TEXT NOT NULL,
  issued_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL,
  failed_attempts INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE one_time_tokens (
  token_digest TEXT PRIMARY KEY,
  purpose TEXT NOT NULL,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  expires_at INTEGER NOT NULL
);
CREATE INDEX one_time_tokens_by_user ON one_time_tokens(user_id, purpose);
CREATE TABLE project_settings (
  project_id INTEGER PRIMARY KEY REFERENCES projects(id) ON DELETE CASCADE,
  record TEXT NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE TABLE agent_memories (
  id INTEGER PRIMARY KEY,
  agent_id INTEGER NOT NULL REFERENCES agents(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  body TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE INDEX agent_memories_by_agent ON agent_memories(agent_id);
CREATE TABLE skills (
  id INTEGER PRIMARY KEY,
  owner_id INTEGER REFERENCES users(id) ON DELETE CASCADE,
  slug TEXT NOT NULL,
  title TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  instruction TEXT,
  credit_surcharge INTEGER NOT NULL DEFAULT 0,
  category TEXT,
  output_type TEXT,
  created_at INTEGER NOT NULL
);
CREATE TABLE credit_accounts (
  user_id INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
  period_limit INTEGER NOT NULL,
  period_used INTEGER NOT NULL DEFAULT 0,
  period_start INTEGER NOT NULL,
  period_end INTEGER NOT NULL
);
CREATE TABLE model_catalog (
  id INTEGER PRIMARY KEY,
  model_id TEXT NOT NULL UNIQUE,
  title TEXT NOT NULL,
  provider TEXT,
  description TEXT,
  description_ru TEXT,
  release_date TEXT,
  context_size INTEGER,
  interaction_weight INTEGER NOT NULL DEFAULT 1,
  enabled INTEGER NOT NULL DEFAULT 1
);
INSERT OR IGNORE INTO providers (name, base_url, model, api_key_env, created_at)
  VALUES ('offline', 'offline:', 'offline', NULL, 0);
INSERT OR IGNORE INTO model_catalog (model_id, title, provider, description, interaction_weight)
  VALUES ('offline', 'Offline responder', 'offline',
          'Answers on this machine without a network, so every feature can be tried.', 1);
)sql",
    // The chat-message store and the completion exchanges recorded into it.
    R"sql(
CREATE TABLE chat_contacts (
  id INTEGER PRIMARY KEY,
  owner_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  external_id TEXT NOT NULL,
  thread_key TEXT NOT NULL,
  name TEXT NOT NULL,
  email TEXT,
  organization_id INTEGER,
  created_at INTEGER NOT NULL,
  UNIQUE (owner_id, external_id)
);
CREATE INDEX chat_contacts_by_thread ON chat_contacts(owner_id, thread_key);
CREATE TABLE chat_conversations (
  id INTEGER PRIMARY KEY,
  owner_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  contact_id INTEGER NOT NULL UNIQUE REFERENCES chat_contacts(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  organization_id INTEGER,
  hidden INTEGER NOT NULL DEFAULT 0,
  last_message_at INTEGER,
  last_read_at INTEGER,
  created_at INTEGER NOT NULL
);
CREATE INDEX chat_conversations_by_owner ON chat_conversations(owner_id, hidden, id);
CREATE TABLE chat_messages (
  id INTEGER PRIMARY KEY,
  conversation_id INTEGER NOT NULL REFERENCES chat_conversations(id) ON DELETE CASCADE,
  sender_id INTEGER,
  from_user INTEGER NOT NULL,
  text TEXT NOT NULL,
  send_time INTEGER NOT NULL,
  request_id TEXT,
  agent_id INTEGER,
  credits_charged INTEGER,
  source_url TEXT,
  attachments TEXT
);
CREATE UNIQUE INDEX chat_messages_once ON chat_messages(conversation_id, request_id, from_user)
  WHERE request_id IS NOT NULL;
CREATE INDEX chat_messages_by_conversation ON chat_messages(conversation_id, send_time, id);
CREATE TABLE completion_exchanges (
  owner_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  request_id TEXT NOT NULL,
  conversation_id INTEGER,
  agent_id INTEGER NOT NULL,
  organization_id INTEGER NOT NULL,
  agent_name TEXT NOT NULL,
  provider_name TEXT NOT NULL,
  model TEXT NOT NULL,
  answer TEXT NOT NULL,
  credits INTEGER NOT NULL,
  prompt_tokens INTEGER NOT NULL DEFAULT 0,
  completion_tokens INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  PRIMARY KEY (owner_id, request_id)
);
CREATE INDEX completion_exchanges_by_time ON completion_exchanges(owner_id, created_at);
)sql",
    // Attachments, feedback (answered in a support conversation) and invitations.
    R"sql(
CREATE TABLE attachments (
  id TEXT PRIMARY KEY,
  owner_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  organization_id INTEGER,
  name TEXT NOT NULL,
  content_type TEXT NOT NULL,
  size INTEGER NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE INDEX attachments_by_owner ON attachments(owner_id);
CREATE TABLE feedback (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  organization_id INTEGER,
  text TEXT NOT NULL,
  language TEXT,
  page_url TEXT,
  source TEXT,
  conversation_id INTEGER,
  created_at INTEGER NOT NULL,
  replied_at INTEGER
);
CREATE TABLE invitations (
  id INTEGER PRIMARY KEY,
  project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  inviter_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  email TEXT NOT NULL COLLATE NOCASE,
  created_at INTEGER NOT NULL
);
CREATE INDEX invitations_by_inviter ON invitations(inviter_id, created_at);
)sql",
    // Request ids built by clients can collide for different requests, so an
    // exchange and its messages are named by the id with a digest of the
    // request. Rows kept before have none ('') and still answer their id.
    R"sql(
CREATE TABLE completion_exchanges_by_digest (
  owner_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  request_id TEXT NOT NULL,
  request_digest TEXT NOT NULL DEFAULT '',
  conversation_id INTEGER,
  agent_id INTEGER NOT NULL,
  organization_id INTEGER NOT NULL,
  agent_name TEXT NOT NULL,
  provider_name TEXT NOT NULL,
  model TEXT NOT NULL,
  answer TEXT NOT NULL,
  credits INTEGER NOT NULL,
  prompt_tokens INTEGER NOT NULL DEFAULT 0,
  completion_tokens INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  PRIMARY KEY (owner_id, request_id, request_digest)
);
INSERT INTO completion_exchanges_by_digest (owner_id, request_id, conversation_id, agent_id,
  organization_id, agent_name, provider_name, model, answer, credits, prompt_tokens,
  completion_tokens, created_at)
  SELECT owner_id, request_id, conversation_id, agent_id, organization_id, agent_name,
    provider_name, model, answer, credits, prompt_tokens, completion_tokens, created_at
  FROM completion_exchanges;
DROP TABLE completion_exchanges;
ALTER TABLE completion_exchanges_by_digest RENAME TO completion_exchanges;
CREATE INDEX completion_exchanges_by_time ON completion_exchanges(owner_id, created_at);
ALTER TABLE chat_messages ADD COLUMN request_digest TEXT NOT NULL DEFAULT '';
DROP INDEX chat_messages_once;
CREATE UNIQUE INDEX chat_messages_once
  ON chat_messages(conversation_id, request_id, request_digest, from_user)
  WHERE request_id IS NOT NULL;
)sql",
    R"sql(
ALTER TABLE providers ADD COLUMN timeout_ms INTEGER NOT NULL DEFAULT 0;
ALTER TABLE providers ADD COLUMN first_byte_timeout_ms INTEGER NOT NULL DEFAULT 0;
)sql",
    R"sql(
ALTER TABLE providers ADD COLUMN vision INTEGER NOT NULL DEFAULT 1;
ALTER TABLE providers ADD COLUMN max_image_side INTEGER NOT NULL DEFAULT 0;
)sql",
};

}  // namespace

// The table's length is the version: kSteps[0] leads from version 0 to 1 and kSteps[6] from 6 to
// 7. The array's length is written out by hand, so a new step needs it raised as well, or the
// extra entry does not compile. Raised without an entry, the table would end in an empty step that
// only moves the number on.
int latest_schema_version() { return static_cast<int>(kSteps.size()); }

// The number lives in the file's header and not in a table, and SQLite starts it at 0, so this
// also works on a new database that has no tables yet.
Result<int> schema_version(sqlite::Database& db) {
  auto stmt = db.prepare("PRAGMA user_version");
  if (!stmt) return fail(stmt.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  // The value is taken while the statement still stands on its row; leaving the function finalizes
  // the statement and ends its read. No row counts as 0, the same as a new database.
  return *row ? static_cast<int>(stmt->integer(0)) : 0;
}

// Goes forward only. With up_to 3, a new file gets kSteps[0] to kSteps[2] and ends at version 3,
// while a file already at 5 stays at 5 because the loop does not start. The connection must not be
// inside a transaction when this is called, since SQLite refuses a nested BEGIN.
Status migrate(sqlite::Database& db, int up_to) {
  auto current = schema_version(db);
  if (!current) return fail(current.error());
  // Compared with the table's length and not with up_to, so a low up_to does not turn a current
  // database into an error. An equal version passes and leaves nothing to do.
  if (*current > latest_schema_version()) {
    // Returned before anything is written: the steps behind the higher number are unknown here, so
    // the shape of its tables is unknown too.
    return fail("database schema version " + std::to_string(*current) +
                " is newer than this build supports (" + std::to_string(latest_schema_version()) +
                ")");
  }
  // At version 5 the loop runs kSteps[5] and then kSteps[6]. std::min caps an up_to beyond the
  // table, which would otherwise index past its end.
  for (int version = *current; version < std::min(up_to, latest_schema_version()); ++version) {
    // IMMEDIATE takes the write lock before the step starts, so waiting for another writer, or
    // giving up when the connection's busy timeout runs out, happens here and not between two of
    // the step's statements. If it fails, no transaction was opened and there is nothing to roll
    // back.
    if (auto begun = db.exec_script("BEGIN IMMEDIATE"); !begun) return begun;
    // The version number comes from this table, never from input.
    const std::string script = std::string(kSteps[static_cast<std::size_t>(version)]) +
                               "\nPRAGMA user_version = " + std::to_string(version + 1) + ";";
    if (auto applied = db.exec_script(script); !applied) {
      (void)db.exec_script("ROLLBACK");
      // The message names the version being reached, not the array index: a failure in kSteps[4]
      // reads as schema step 5. The ROLLBACK's own result is dropped because SQLite ends the
      // transaction itself after some errors, and the ROLLBACK then fails with nothing left to
      // undo.
      return fail("schema step " + std::to_string(version + 1) + " failed: " + applied.error());
    }
    // The step counts only once this succeeds. A COMMIT refused because the database is busy
    // leaves the transaction open; without the ROLLBACK the connection would stay in it and a
    // later BEGIN would fail.
    if (auto committed = db.exec_script("COMMIT"); !committed) {
      (void)db.exec_script("ROLLBACK");
      return committed;
    }
  }
  // Also reached when no step was due, so a repeated call on a current database succeeds and
  // writes nothing.
  return {};
}

}  // namespace pelko

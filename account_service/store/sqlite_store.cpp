/*
 * Stores users, sessions, projects, providers and agents in SQLite. open() prepares the write
 * connection and migrates the schema before a store exists. Writes and most reads then run on db_
 * under mutex_, while find_user, find_session and find_session_with_user go through with_reader,
 * which lends pooled read connections for file databases. Joined session lookups also pass through
 * a short-lived cache tied to the commit mark of db_. Rows become plain structs before a lock or
 * reader is released, and database failures come back as failed Results.
 */
#include "store/sqlite_store.hpp"
#include "store/sqlite_rows.hpp"

#include "store/migrations.hpp"
#include "store/time.hpp"

namespace pelko {

namespace {

using sqlite::bound;
using sqlite::first_row;
using sqlite::in_transaction;
using sqlite::optional_integer;
using sqlite::optional_value;
using sqlite::rows_of;

using Lock = std::lock_guard<std::mutex>;

// Reads by position, so the column order of kUserColumns and the field order of User must change
// together with this.
User read_user(const sqlite::Statement& s) {
  return User{s.integer(0), s.text(1), s.text(2), s.integer(3)};
}

// The trailing space matters: callers append their WHERE or ORDER BY directly.
constexpr std::string_view kUserColumns = "SELECT id, display_name, email, created_at FROM users ";

// Only an absent value becomes NULL; an empty string is stored as empty text.
sqlite::Value text_or_null(const std::optional<std::string>& value) {
  if (!value) return nullptr;
  return *value;
}

}  // namespace

// Settings come first, then the migration, then commit watching, and the store is built last, so a
// failure at any earlier step returns an error and no half-ready store.
Result<std::unique_ptr<SqliteStore>> SqliteStore::open(const std::string& path) {
  auto db = sqlite::Database::open(path);
  if (!db) return fail(db.error());
  // WAL lets readers run beside the writer; it must be set outside a transaction.
  {
    auto mode = db->prepare("PRAGMA journal_mode = WAL");
    if (!mode) return fail(mode.error());
    if (auto stepped = mode->step(); !stepped) return fail(stepped.error());
  }
  // SQLite keeps foreign_keys per connection and ignores a change to it inside a transaction, so
  // it is set here, before the migration.
  if (auto fk = db->exec_script("PRAGMA foreign_keys = ON; PRAGMA synchronous = NORMAL;"); !fk) {
    return fail(fk.error());
  }
  if (auto migrated = migrate(*db); !migrated) return fail(migrated.error());
  // A false result is not an error: the store still opens, and find_session_with_user then goes to
  // the database on each call.
  const bool watching = db->watch_commits();
  std::unique_ptr<SqliteStore> store(new SqliteStore(std::move(*db), path));
  store->watching_commits_ = watching;
  return store;
}

// Runs `read` on a connection no other thread is using. Callers must not hold mutex_, because the
// in-memory branch locks it and std::mutex is not recursive. `read` must return plain values,
// since the connection goes back to the pool afterwards and may be lent to another thread.
template <class T, class Read>
Result<T> SqliteStore::with_reader(Read read) {
  // A second connection to an in-memory or unnamed database would see its own empty one, so these
  // reads have to share db_.
  if (path_.empty() || path_ == ":memory:") {
    Lock lock(mutex_);
    return read(db_);
  }
  std::unique_ptr<sqlite::Database> reader;
  {
    // The lock covers only the pool itself. Opening and reading happen outside it, so slow queries
    // don't hold up other readers.
    Lock lock(readers_mutex_);
    if (!readers_.empty()) {
      reader = std::move(readers_.back());
      readers_.pop_back();
    }
  }
  // An empty pool opens another connection instead of waiting, so the pool grows to the highest
  // number of reads that ran at once.
  if (!reader) {
    auto opened = sqlite::Database::open_reader(path_);
    if (!opened) return fail(opened.error());
    reader = std::make_unique<sqlite::Database>(std::move(*opened));
  }
  auto result = read(*reader);
  // The reader is returned even when `read` failed; only a failed open leaves nothing to put back.
  Lock lock(readers_mutex_);
  readers_.push_back(std::move(reader));
  return result;
}

Result<User> SqliteStore::create_user(const std::string& email, const std::string& display_name,
                                      const std::string& password_hash) {
  // Held until last_insert_id() is read, as another insert on db_ in between would change the id.
  // `now` is taken once so that the returned User matches the row.
  Lock lock(mutex_);
  const auto now = unix_now();
  if (auto done = db_.run(
          "INSERT INTO users (email, display_name, password_hash, created_at) VALUES (?, ?, ?, ?)",
          {email, display_name, password_hash, now});
      !done) {
    return fail(done.error());
  }
  return User{db_.last_insert_id(), display_name, email, now};
}

Result<std::optional<User>> SqliteStore::find_user(std::int64_t id) {
  using Found = std::optional<User>;
  return with_reader<Found>([id](sqlite::Database& db) -> Result<Found> {
    // Built once and shared by later calls, so the text handed to kept() stays the same.
    static const std::string sql = std::string(kUserColumns) + "WHERE id = ?";
    auto stmt = db.kept(sql, {id});
    if (!stmt) return fail(stmt.error());
    return first_row<User>(**stmt, read_user);
  });
}

Result<std::optional<User>> SqliteStore::find_user_by_email(const std::string& email) {
  Lock lock(mutex_);
  auto stmt = bound(db_, std::string(kUserColumns) + "WHERE email = ?", {email});
  if (!stmt) return fail(stmt.error());
  return first_row<User>(*stmt, read_user);
}

// Two levels of optional are flattened: an unknown user and a user whose hash is NULL both give an
// empty optional, so callers can't tell them apart.
Result<std::optional<std::string>> SqliteStore::password_hash(std::int64_t user_id) {
  Lock lock(mutex_);
  auto stmt = bound(db_, "SELECT password_hash FROM users WHERE id = ?", {user_id});
  if (!stmt) return fail(stmt.error());
  auto row = first_row<std::optional<std::string>>(
      *stmt, [](const sqlite::Statement& s) { return s.optional_text(0); });
  if (!row) return fail(row.error());
  if (!*row) return std::optional<std::string>{};
  return **row;
}

Status SqliteStore::set_password_hash(std::int64_t user_id, const std::string& password_hash) {
  Lock lock(mutex_);
  if (auto done =
          db_.run("UPDATE users SET password_hash = ? WHERE id = ?", {password_hash, user_id});
      !done) {
    return done;
  }
  // An UPDATE that matches no row still succeeds in SQLite, so the change count is what reveals an
  // unknown id. Writing the same hash again counts as a change.
  if (db_.changes() == 0) return fail("no user with id " + std::to_string(user_id));
  return {};
}

Result<std::vector<User>> SqliteStore::list_users() {
  Lock lock(mutex_);
  auto stmt = bound(db_, std::string(kUserColumns) + "ORDER BY id", {});
  if (!stmt) return fail(stmt.error());
  return rows_of<User>(*stmt, read_user);
}

Status SqliteStore::create_session(const SessionRecord& session) {
  Lock lock(mutex_);
  return db_.run(
      "INSERT INTO sessions (token_hash, user_id, created_at, expires_at) VALUES (?, ?, ?, ?)",
      {session.token_hash, session.user_id, session.created_at, session.expires_at});
}

// Expiry is not tested here: a row past its expires_at is returned until it is deleted, with the
// time in the record for the caller to compare.
Result<std::optional<SessionRecord>> SqliteStore::find_session(const std::string& token_hash) {
  using Found = std::optional<SessionRecord>;
  return with_reader<Found>([&token_hash](sqlite::Database& db) -> Result<Found> {
    auto stmt = db.kept(
        "SELECT token_hash, user_id, created_at, expires_at FROM sessions WHERE token_hash = ?",
        {token_hash});
    if (!stmt) return fail(stmt.error());
    return first_row<SessionRecord>(**stmt, [](const sqlite::Statement& s) {
      return SessionRecord{s.text(0), s.integer(1), s.integer(2), s.integer(3)};
    });
  });
}

namespace {

// Counted from when the entry was stored; a hit doesn't extend it. An entry stored at 10.0 s is
// served at 10.9 s and refused at 11.0 s.
constexpr auto kSessionCacheLifetime = std::chrono::seconds(1);
// Beyond this many live sessions in one second, start over rather than grow.
constexpr std::size_t kSessionCacheEntries = 4096;

}  // namespace

// Entries count only under the mark they were stored with, so a changed mark makes the whole map
// miss at once. The result is a copy, because another thread may clear the map as soon as the
// shared lock is gone.
std::optional<SessionWithUser> SqliteStore::cached_session(const sqlite::CommitMark& mark,
                                                           const std::string& token_hash) {
  std::shared_lock lock(session_cache_mutex_);
  if (mark != session_cache_mark_) return std::nullopt;
  const auto it = session_cache_.find(token_hash);
  if (it == session_cache_.end()) return std::nullopt;
  // An expired entry is left for the fresh read to replace.
  if (std::chrono::steady_clock::now() - it->second.read_at >= kSessionCacheLifetime) {
    return std::nullopt;
  }
  return it->second.found;
}

void SqliteStore::cache_session(const sqlite::CommitMark& mark, const SessionWithUser& found) {
  std::unique_lock lock(session_cache_mutex_);
  if (mark != session_cache_mark_) {
    // Entries read under another mark can never hold again. (Should `mark`
    // be the older one, this lookup's entry simply never matches.)
    session_cache_.clear();
    session_cache_mark_ = mark;
  } else if (session_cache_.size() >= kSessionCacheEntries) {
    // With 4096 entries held, the next store empties the map and leaves just the new entry.
    session_cache_.clear();
  }
  session_cache_.insert_or_assign(found.session.token_hash,
                                  CachedSession{found, std::chrono::steady_clock::now()});
}

Result<std::optional<SessionWithUser>> SqliteStore::find_session_with_user(
    const std::string& token_hash) {
  using Found = std::optional<SessionWithUser>;
  // The mark is read before the database: any commit the read may have
  // missed comes after it and changes it, so an entry never outlives the
  // state it was read from.
  const auto mark = watching_commits_ ? db_.commit_mark() : std::nullopt;
  if (mark) {
    if (auto hit = cached_session(*mark, token_hash)) return Found{std::move(*hit)};
  }
  // No cache lock is held during the read, so simultaneous misses on one token may each query, and
  // the last to finish replaces the entry. The inner join means a session without a matching user
  // row counts as not found.
  auto found = with_reader<Found>([&token_hash](sqlite::Database& db) -> Result<Found> {
    auto stmt = db.kept(
        "SELECT s.token_hash, s.user_id, s.created_at, s.expires_at, u.id, u.display_name, "
        "u.email, u.created_at FROM sessions s JOIN users u ON u.id = s.user_id "
        "WHERE s.token_hash = ?",
        {token_hash});
    if (!stmt) return fail(stmt.error());
    return first_row<SessionWithUser>(**stmt, [](const sqlite::Statement& s) {
      return SessionWithUser{{s.text(0), s.integer(1), s.integer(2), s.integer(3)},
                             {s.integer(4), s.text(5), s.text(6), s.integer(7)}};
    });
  });
  // Only found sessions are cached. Unknown tokens go to the database each time and can't push
  // real entries out of the map.
  if (mark && found && *found) cache_session(*mark, **found);
  return found;
}

// Deleting a token that has no row is also a success, so repeated calls do no harm.
Status SqliteStore::delete_session(const std::string& token_hash) {
  Lock lock(mutex_);
  auto stmt = db_.kept("DELETE FROM sessions WHERE token_hash = ?", {token_hash});
  if (!stmt) return fail(stmt.error());
  if (auto done = (*stmt)->step(); !done) return fail(done.error());
  return {};
}

Status SqliteStore::delete_sessions_of_user(std::int64_t user_id) {
  Lock lock(mutex_);
  return db_.run("DELETE FROM sessions WHERE user_id = ?", {user_id});
}

// The bound is inclusive: a session with expires_at 100 is removed when now is 100. Returns the
// number of rows removed, which may be 0.
Result<int> SqliteStore::delete_expired_sessions(std::int64_t now) {
  Lock lock(mutex_);
  if (auto done = db_.run("DELETE FROM sessions WHERE expires_at <= ?", {now}); !done) {
    return fail(done.error());
  }
  return db_.changes();
}

// The project and its owner's membership are written in one transaction, so neither is stored
// without the other.
Result<Project> SqliteStore::create_project(const std::string& name, std::int64_t owner_id) {
  Lock lock(mutex_);
  const auto now = unix_now();
  if (auto begun = db_.exec_script("BEGIN IMMEDIATE"); !begun) return fail(begun.error());
  // The outcome of ROLLBACK is dropped so that the caller sees the error that caused it. A failed
  // COMMIT comes here too, since it can leave the transaction open.
  auto rollback = [&](std::string error) -> Result<Project> {
    (void)db_.exec_script("ROLLBACK");
    return fail(std::move(error));
  };
  if (auto done = db_.run("INSERT INTO projects (name, owner_id, created_at) VALUES (?, ?, ?)",
                          {name, owner_id, now});
      !done) {
    return rollback(done.error());
  }
  // Must be read before the membership insert, which can change the last insert id.
  const auto id = db_.last_insert_id();
  // projects_of_user looks only at project_members, so without this row the owner's own project
  // would be absent from that list.
  if (auto done =
          db_.run("INSERT INTO project_members (project_id, user_id, role) VALUES (?, ?, 'owner')",
                  {id, owner_id});
      !done) {
    return rollback(done.error());
  }
  if (auto committed = db_.exec_script("COMMIT"); !committed) return rollback(committed.error());
  // The project is already committed, so a failed lookup here leaves the email empty rather than
  // reporting an error.
  auto owner = bound(db_, "SELECT email FROM users WHERE id = ?", {owner_id});
  std::string email;
  if (owner && owner->step().value_or(false)) email = owner->text(0);
  return Project{id, name, owner_id, email, now};
}

// The caller must hold mutex_. `where` is pasted into the SQL, so pass fixed text with
// placeholders and put the data in `values`; it may be empty, and must not carry its own ORDER BY.
Result<std::vector<Project>> SqliteStore::query_projects(std::string_view where,
                                                         const std::vector<sqlite::Value>& values) {
  auto stmt = bound(db_,
                    std::string("SELECT p.id, p.name, p.owner_id, u.email, p.created_at "
                                "FROM projects p JOIN users u ON u.id = p.owner_id ") +
                        std::string(where) + " ORDER BY p.id",
                    values);
  if (!stmt) return fail(stmt.error());
  return rows_of<Project>(*stmt, [](const sqlite::Statement& s) {
    return Project{s.integer(0), s.text(1), s.integer(2), s.text(3), s.integer(4)};
  });
}

Result<std::optional<Project>> SqliteStore::find_project(std::int64_t id) {
  Lock lock(mutex_);
  auto rows = query_projects("WHERE p.id = ?", {id});
  if (!rows) return fail(rows.error());
  if (rows->empty()) return std::optional<Project>{};
  return std::optional<Project>{rows->front()};
}

Result<std::vector<Project>> SqliteStore::list_projects() {
  Lock lock(mutex_);
  return query_projects("", {});
}

Result<std::vector<Project>> SqliteStore::projects_of_user(std::int64_t user_id) {
  Lock lock(mutex_);
  // IN yields a project once however many membership rows match, where a join would repeat it.
  return query_projects("WHERE p.id IN (SELECT project_id FROM project_members WHERE user_id = ?)",
                        {user_id});
}

Result<Provider> SqliteStore::create_provider(const Provider& provider) {
  Lock lock(mutex_);
  const auto now = unix_now();
  // An empty name is stored as NULL, and kProviderColumns turns NULL back into an empty string on
  // reading.
  const sqlite::Value key_env =
      provider.api_key_env.empty() ? sqlite::Value(nullptr) : sqlite::Value(provider.api_key_env);
  if (auto done = db_.run(
          "INSERT INTO providers (name, base_url, model, api_key_env, created_at, timeout_ms, "
          "first_byte_timeout_ms, vision, max_image_side) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
          {provider.name, provider.base_url, provider.model, key_env, now, provider.timeout_ms,
           provider.first_byte_timeout_ms, std::int64_t{provider.vision ? 1 : 0},
           provider.max_image_side});
      !done) {
    return fail(done.error());
  }
  // The id and created_at passed in are ignored and replaced by the stored ones.
  Provider created = provider;
  created.id = db_.last_insert_id();
  created.created_at = now;
  return created;
}

namespace {

constexpr std::string_view kProviderColumns =
    "SELECT id, name, base_url, model, COALESCE(api_key_env, ''), created_at, timeout_ms, "
    "first_byte_timeout_ms, vision, max_image_side FROM providers ";

Provider read_provider(const sqlite::Statement& s) {
  return Provider{s.integer(0), s.text(1),    s.text(2),    s.text(3),         s.text(4),
                  s.integer(5), s.integer(6), s.integer(7), s.integer(8) != 0, s.integer(9)};
}

}  // namespace

Result<std::optional<Provider>> SqliteStore::find_provider_by_name(const std::string& name) {
  Lock lock(mutex_);
  auto stmt = bound(db_, std::string(kProviderColumns) + "WHERE name = ?", {name});
  if (!stmt) return fail(stmt.error());
  return first_row<Provider>(*stmt, read_provider);
}

Result<std::vector<Provider>> SqliteStore::list_providers() {
  Lock lock(mutex_);
  auto stmt = bound(db_, std::string(kProviderColumns) + "ORDER BY id", {});
  if (!stmt) return fail(stmt.error());
  return rows_of<Provider>(*stmt, read_provider);
}

Result<Agent> SqliteStore::create_agent(const NewAgent& agent) {
  {
    Lock lock(mutex_);
    const auto now = unix_now();
    // The first agent of a project is its main (root) agent.
    if (auto done =
            db_.run("INSERT INTO agents (project_id, name, provider_id, model, prompt, "
                    "is_root, created_at, is_active) "
                    "VALUES (?1, ?2, ?3, ?4, ?5, "
                    "NOT EXISTS (SELECT 1 FROM agents WHERE project_id = ?1), ?6, ?7)",
                    {agent.project_id, agent.name, agent.provider_id, text_or_null(agent.model),
                     text_or_null(agent.prompt), now, std::int64_t{agent.active ? 1 : 0}});
        !done) {
      return fail(done.error());
    }
    // Reading the row back through the joins fills in the project and provider names and the
    // effective model, which the insert alone doesn't give.
    auto rows = query_agents("WHERE a.id = ?", {db_.last_insert_id()});
    if (!rows) return fail(rows.error());
    if (!rows->empty()) return rows->front();
  }
  return fail("agent vanished after insert");
}

// The caller must hold mutex_, and `where` follows the same rules as in query_projects. An agent
// whose own model is NULL reports its provider's: with provider model "m1" and no override, the
// result is "m1", and it follows later changes to the provider.
Result<std::vector<Agent>> SqliteStore::query_agents(std::string_view where,
                                                     const std::vector<sqlite::Value>& values) {
  auto stmt = bound(
      db_,
      std::string(
          "SELECT a.id, a.project_id, p.name, a.name, a.provider_id, v.name, "
          "COALESCE(a.model, v.model), a.prompt, a.is_root, a.is_active, a.created_at, a.path "
          "FROM agents a JOIN projects p ON p.id = a.project_id "
          "JOIN providers v ON v.id = a.provider_id ") +
          std::string(where) + " ORDER BY a.id",
      values);
  if (!stmt) return fail(stmt.error());
  return rows_of<Agent>(*stmt, [](const sqlite::Statement& s) {
    Agent a;
    a.id = s.integer(0);
    a.project_id = s.integer(1);
    a.project_name = s.text(2);
    a.name = s.text(3);
    a.provider_id = s.integer(4);
    a.provider_name = s.text(5);
    a.model = s.text(6);
    a.prompt = s.optional_text(7);
    a.root = s.integer(8) != 0;
    a.active = s.integer(9) != 0;
    a.created_at = s.integer(10);
    a.path = s.optional_text(11);
    return a;
  });
}

Result<std::vector<Agent>> SqliteStore::list_agents() {
  Lock lock(mutex_);
  return query_agents("", {});
}

Result<std::vector<Agent>> SqliteStore::agents_of_project(std::int64_t project_id) {
  Lock lock(mutex_);
  return query_agents("WHERE a.project_id = ?", {project_id});
}

Result<std::optional<Agent>> SqliteStore::update_agent(std::int64_t project_id,
                                                       std::int64_t agent_id,
                                                       const AgentChange& change) {
  using Found = std::optional<Agent>;
  Lock lock(mutex_);
  return in_transaction<Found>(db_, [&]() -> Result<Found> {
    // Matching both ids here lets the updates below go by agent id alone. An agent of another
    // project gives an empty result, not an error.
    auto before = query_agents("WHERE a.id = ? AND a.project_id = ?", {agent_id, project_id});
    if (!before) return fail(before.error());
    if (before->empty()) return Found{};
    // One statement per set field keeps every value a bound parameter.
    const auto set = [&](std::string_view column, sqlite::Value value) -> Status {
      // `column` is joined into the SQL text, so it must stay one of the literals below and never
      // come from input.
      return db_.run("UPDATE agents SET " + std::string(column) + " = ? WHERE id = ?",
                     {std::move(value), agent_id});
    };
    // Starts as success, and each later step runs only while it still is, so the first failure is
    // kept and rolls back the fields already written.
    Status done;
    if (change.name) done = set("name", *change.name);
    if (done && change.provider_id) done = set("provider_id", *change.provider_id);
    if (done && change.model) done = set("model", text_or_null(*change.model));
    if (done && change.prompt) done = set("prompt", text_or_null(*change.prompt));
    if (done && change.active) done = set("is_active", std::int64_t{*change.active ? 1 : 0});
    if (!done) return fail(done.error());
    auto after = query_agents("WHERE a.id = ?", {agent_id});
    if (!after) return fail(after.error());
    if (after->empty()) return fail("agent vanished after update");
    return Found{after->front()};
  });
}

// Returns false when no agent of this project has the id. Otherwise, if no root remains, the
// oldest agent takes over, the lower id winning a tie. With agents 1 (root), 2 and 3 created in
// that order, deleting 1 promotes 2, while deleting 3 changes nothing else. After the last agent
// the subquery is NULL and no row is updated.
Result<bool> SqliteStore::delete_agent(std::int64_t project_id, std::int64_t agent_id) {
  Lock lock(mutex_);
  return in_transaction<bool>(db_, [&]() -> Result<bool> {
    if (auto done =
            db_.run("DELETE FROM agents WHERE id = ? AND project_id = ?", {agent_id, project_id});
        !done) {
      return fail(done.error());
    }
    // Checked before the UPDATE below, which would overwrite the change count.
    if (db_.changes() == 0) return false;
    // A project keeps a main agent while it has agents at all.
    if (auto done = db_.run(
            "UPDATE agents SET is_root = 1 WHERE id = (SELECT id FROM agents WHERE project_id = ?1 "
            "ORDER BY created_at, id LIMIT 1) "
            "AND NOT EXISTS (SELECT 1 FROM agents WHERE project_id = ?1 AND is_root = 1)",
            {project_id});
        !done) {
      return fail(done.error());
    }
    return true;
  });
}

}  // namespace pelko

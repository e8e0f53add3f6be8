// SqliteStore's AccountStore part. Values reach SQL only as bound parameters.
#include "store/sqlite_store.hpp"
#include "store/sqlite_rows.hpp"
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

}  // namespace

// The pair is the table's primary key, so at most one row can match. An unknown pair is an empty
// optional and a database failure is an error; callers have to tell the two apart.
Result<std::optional<std::int64_t>> SqliteStore::user_of_identity(const std::string& provider,
                                                                  const std::string& subject) {
  // Declared before the statement, so the statement is finalized while the lock is still held. The
  // methods here share one connection, and results such as last_insert_id() and changes() belong
  // to whichever statement ran last on it.
  Lock lock(mutex_);
  auto stmt = bound(db_, "SELECT user_id FROM user_identities WHERE provider = ? AND subject = ?",
                    {provider, subject});
  if (!stmt) return fail(stmt.error());
  return first_row<std::int64_t>(*stmt, [](const sqlite::Statement& s) { return s.integer(0); });
}

// A plain INSERT on purpose of the key: a pair that is already linked fails with a "conflict: "
// error, even for the same user, and is not moved to another one. One user may hold several pairs.
Status SqliteStore::link_identity(const std::string& provider, const std::string& subject,
                                  std::int64_t user_id) {
  Lock lock(mutex_);
  return db_.run(
      "INSERT INTO user_identities (provider, subject, user_id, created_at) VALUES (?, ?, ?, ?)",
      {provider, subject, user_id, unix_now()});
}

// The row's presence is what marks the second factor as set; there is no separate flag, so an
// empty optional means it is off.
Result<std::optional<std::string>> SqliteStore::second_factor_chat(std::int64_t user_id) {
  Lock lock(mutex_);
  auto stmt = bound(db_, "SELECT telegram_chat_id FROM second_factor WHERE user_id = ?", {user_id});
  if (!stmt) return fail(stmt.error());
  return first_row<std::string>(*stmt, [](const sqlite::Statement& s) { return s.text(0); });
}

// A chat id sets or replaces the user's row, and nullopt removes it. Both directions can be
// repeated: deleting a row that is not there succeeds, and the upsert overwrites.
Status SqliteStore::set_second_factor_chat(std::int64_t user_id,
                                           const std::optional<std::string>& chat_id) {
  Lock lock(mutex_);
  if (!chat_id) {
    // The pending code goes first. Should the second delete fail, the factor is still set but no
    // earlier code is left that could be accepted.
    if (auto done = db_.run("DELETE FROM second_factor_codes WHERE user_id = ?", {user_id});
        !done) {
      return done;
    }
    return db_.run("DELETE FROM second_factor WHERE user_id = ?", {user_id});
  }
  // Numbered parameters let the insert and the update half use the same three values, each bound
  // once. enabled_at moves to the present on a replacement too.
  return db_.run(
      "INSERT INTO second_factor (user_id, telegram_chat_id, enabled_at) VALUES (?1, ?2, ?3) "
      "ON CONFLICT(user_id) DO UPDATE SET telegram_chat_id = ?2, enabled_at = ?3",
      {user_id, *chat_id, unix_now()});
}

// user_id is the primary key, so a user has at most one code: a new one overwrites the old, which
// stops working even if it had not expired. The failure count returns to 0 with it.
Status SqliteStore::put_second_factor_code(std::int64_t user_id, const std::string& digest,
                                           std::int64_t issued_at, std::int64_t expires_at) {
  Lock lock(mutex_);
  return db_.run(
      "INSERT INTO second_factor_codes (user_id, code_digest, issued_at, expires_at, "
      "failed_attempts) "
      "VALUES (?1, ?2, ?3, ?4, 0) ON CONFLICT(user_id) DO UPDATE SET code_digest = ?2, "
      "issued_at = ?3, expires_at = ?4, failed_attempts = 0",
      {user_id, digest, issued_at, expires_at});
}

// Reports only a code that is still valid, by the same boundary as check_second_factor_code():
// with expires_at 1000 it answers at 999 and is empty at 1000. An expired row is ignored here, not
// deleted.
Result<std::optional<std::int64_t>> SqliteStore::second_factor_code_issued_at(std::int64_t user_id,
                                                                              std::int64_t now) {
  Lock lock(mutex_);
  auto stmt =
      bound(db_, "SELECT issued_at FROM second_factor_codes WHERE user_id = ? AND expires_at > ?",
            {user_id, now});
  if (!stmt) return fail(stmt.error());
  return first_row<std::int64_t>(*stmt, [](const sqlite::Statement& s) { return s.integer(0); });
}

// Answers none when there is no live code, accepted when the digest matches, and wrong otherwise.
// A match uses the code up and a mismatch is counted against max_attempts, so calling this changes
// state; database failures come back as errors, not as wrong.
Result<CodeCheck> SqliteStore::check_second_factor_code(std::int64_t user_id,
                                                        const std::string& digest, std::int64_t now,
                                                        int max_attempts) {
  Lock lock(mutex_);
  // The read and the delete or count after it belong together. Split apart, two calls with the
  // right digest could both see the row and both be accepted.
  return in_transaction<CodeCheck>(db_, [&]() -> Result<CodeCheck> {
    auto stmt = bound(db_,
                      "SELECT code_digest, expires_at, failed_attempts FROM second_factor_codes "
                      "WHERE user_id = ?",
                      {user_id});
    if (!stmt) return fail(stmt.error());
    struct Row {
      std::string digest;
      std::int64_t expires_at;
      std::int64_t failed;
    };
    auto row = first_row<Row>(*stmt, [](const sqlite::Statement& s) {
      return Row{s.text(0), s.integer(1), s.integer(2)};
    });
    if (!row) return fail(row.error());
    if (!*row) return CodeCheck::none;
    // Tested before the digest, so a right code that comes too late answers none, and a wrong one
    // is not counted. A code expires at the very second in expires_at.
    if ((*row)->expires_at <= now) {
      if (auto done = db_.run("DELETE FROM second_factor_codes WHERE user_id = ?", {user_id});
          !done) {
        return fail(done.error());
      }
      return CodeCheck::none;
    }
    // Both are hex digests of the same length; the compare need not be
    // constant-time to hide a digest, but costs nothing.
    bool same = (*row)->digest.size() == digest.size();
    unsigned char diff = 0;
    // Each differing character leaves bits in diff that later ones cannot clear: 'a' ^ 'b' is 3,
    // and it stays nonzero to the end. Testing `same` in the condition skips the loop for unequal
    // lengths, where the index could run past the stored digest.
    for (std::size_t i = 0; same && i < digest.size(); ++i) {
      diff |= static_cast<unsigned char>((*row)->digest[i] ^ digest[i]);
    }
    if (same && diff == 0) {
      // A code works once. If the delete fails the caller gets an error and not accepted, because
      // the code would still be there for a second use.
      if (auto done = db_.run("DELETE FROM second_factor_codes WHERE user_id = ?", {user_id});
          !done) {
        return fail(done.error());
      }
      return CodeCheck::accepted;
    }
    // The stored count does not include the present attempt, hence the + 1. With max_attempts 5, a
    // stored 3 becomes 4 and the code lives on; at a stored 4 the fifth wrong try deletes it.
    if ((*row)->failed + 1 >= max_attempts) {
      if (auto done = db_.run("DELETE FROM second_factor_codes WHERE user_id = ?", {user_id});
          !done) {
        return fail(done.error());
      }
    } else if (auto done =
                   db_.run("UPDATE second_factor_codes SET failed_attempts = failed_attempts + 1 "
                           "WHERE user_id = ?",
                           {user_id});
               !done) {
      return fail(done.error());
    }
    // Also the answer for the try that used up the code; the next call finds no row and answers
    // none.
    return CodeCheck::wrong;
  });
}

// Tokens of one user and purpose can exist side by side, since only the digest is unique;
// delete_one_time_tokens() clears the older ones where that is wanted. A digest already stored
// fails as a conflict.
Status SqliteStore::put_one_time_token(const std::string& digest, std::string_view purpose,
                                       std::int64_t user_id, std::int64_t expires_at) {
  Lock lock(mutex_);
  // Expired tokens of anyone are dropped on the way.
  if (auto done = db_.run("DELETE FROM one_time_tokens WHERE expires_at <= ?", {unix_now()});
      !done) {
    return done;
  }
  return db_.run(
      "INSERT INTO one_time_tokens (token_digest, purpose, user_id, expires_at) VALUES (?, ?, ?, "
      "?)",
      {digest, std::string(purpose), user_id, expires_at});
}

// Finding and removing are one DELETE with RETURNING, so a token can be redeemed only once. A
// token presented for another purpose matches nothing and stays stored.
Result<std::optional<std::int64_t>> SqliteStore::consume_one_time_token(const std::string& digest,
                                                                        std::string_view purpose,
                                                                        std::int64_t now) {
  Lock lock(mutex_);
  auto stmt = bound(db_,
                    "DELETE FROM one_time_tokens WHERE token_digest = ? AND purpose = ? "
                    "RETURNING user_id, expires_at",
                    {digest, std::string(purpose)});
  if (!stmt) return fail(stmt.error());
  struct Row {
    std::int64_t user_id;
    std::int64_t expires_at;
  };
  // The values are copied out here because the stepping below moves the statement off its row.
  auto row = first_row<Row>(*stmt, [](const sqlite::Statement& s) {
    return Row{s.integer(0), s.integer(1)};
  });
  if (!row) return fail(row.error());
  // Finish the statement so the delete is complete before answering.
  while (true) {
    auto more = stmt->step();
    // An error counts even though a row was already read: outside a transaction the delete is
    // committed when the statement finishes, and no user may be named for a token that might still
    // exist.
    if (!more) return fail(more.error());
    if (!*more) break;
  }
  // An expired token looks the same to the caller as an unknown one, but it has been deleted by
  // now. Expiry is inclusive: expires_at equal to now is too late.
  if (!*row || (*row)->expires_at <= now) return std::optional<std::int64_t>{};
  return std::optional<std::int64_t>{(*row)->user_id};
}

// Limited to one purpose, so the user's tokens for other uses survive. Having none to delete is a
// success.
Status SqliteStore::delete_one_time_tokens(std::int64_t user_id, std::string_view purpose) {
  Lock lock(mutex_);
  return db_.run("DELETE FROM one_time_tokens WHERE user_id = ? AND purpose = ?",
                 {user_id, std::string(purpose)});
}

// Writes the project, the user's membership as owner and the given agents, and returns the
// project's id. The agents share one provider, which must already exist under the given name.
Result<std::int64_t> SqliteStore::create_starter_project(std::int64_t user_id,
                                                         const std::string& project_name,
                                                         const std::string& provider_name,
                                                         const std::vector<StarterAgent>& agents) {
  Lock lock(mutex_);
  // Committed one by one, a failing agent insert would leave behind a project with only some of
  // its agents.
  return in_transaction<std::int64_t>(db_, [&]() -> Result<std::int64_t> {
    auto provider = bound(db_, "SELECT id FROM providers WHERE name = ?", {provider_name});
    if (!provider) return fail(provider.error());
    auto provider_id =
        first_row<std::int64_t>(*provider, [](const sqlite::Statement& s) { return s.integer(0); });
    if (!provider_id) return fail(provider_id.error());
    // Found out before the first insert, so a wrong name gives a readable message instead of a
    // failure at the agents' provider_id.
    if (!*provider_id) return fail("no provider named \"" + provider_name + "\"");
    const auto now = unix_now();
    if (auto done = db_.run("INSERT INTO projects (name, owner_id, created_at) VALUES (?, ?, ?)",
                            {project_name, user_id, now});
        !done) {
      return fail(done.error());
    }
    // Has to be read before the next insert: the membership row has a rowid of its own, which
    // would replace this one.
    const auto project_id = db_.last_insert_id();
    if (auto done = db_.run(
            "INSERT INTO project_members (project_id, user_id, role) VALUES (?, ?, 'owner')",
            {project_id, user_id});
        !done) {
      return fail(done.error());
    }
    // The first agent in the list becomes the root, so the caller's order matters: three agents
    // get is_root 1, 0, 0. An empty list makes a project without agents.
    bool root = true;
    for (const auto& agent : agents) {
      // model is stored as NULL, so the agent follows its provider's model, which
      // find_agent_in_project() fills in. is_active is left to its default of 1.
      if (auto done =
              db_.run("INSERT INTO agents (project_id, name, provider_id, model, prompt, is_root, "
                      "created_at, path) VALUES (?, ?, ?, NULL, ?, ?, ?, ?)",
                      {project_id, agent.name, **provider_id, agent.prompt,
                       std::int64_t{root ? 1 : 0}, now, agent.path});
          !done) {
        return fail(done.error());
      }
      root = false;
    }
    return project_id;
  });
}

// Whether a row exists is the whole answer, so step()'s own true or false is returned. The role is
// not considered.
Result<bool> SqliteStore::is_project_member(std::int64_t project_id, std::int64_t user_id) {
  Lock lock(mutex_);
  auto stmt = bound(db_, "SELECT 1 FROM project_members WHERE project_id = ? AND user_id = ?",
                    {project_id, user_id});
  if (!stmt) return fail(stmt.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  return *row;
}

// Both ids must match, so an agent of another project answers empty like a missing one. Inactive
// agents are returned too, marked by `active`. COALESCE takes the agent's own model when it has
// one and the provider's otherwise.
Result<std::optional<AgentDetails>> SqliteStore::find_agent_in_project(std::int64_t project_id,
                                                                       std::int64_t agent_id) {
  Lock lock(mutex_);
  auto stmt = bound(db_,
                    "SELECT a.id, a.project_id, a.name, v.name, COALESCE(a.model, v.model), "
                    "a.prompt, a.path, a.is_root, a.is_active, a.created_at "
                    "FROM agents a JOIN providers v ON v.id = a.provider_id "
                    "WHERE a.id = ? AND a.project_id = ?",
                    {agent_id, project_id});
  if (!stmt) return fail(stmt.error());
  // The numbers follow the order of the SELECT list, so a column added in the middle shifts those
  // after it. Prompt and path keep NULL apart from an empty text.
  return first_row<AgentDetails>(*stmt, [](const sqlite::Statement& s) {
    AgentDetails a;
    a.id = s.integer(0);
    a.project_id = s.integer(1);
    a.name = s.text(2);
    a.provider_name = s.text(3);
    a.model = s.text(4);
    a.prompt = s.optional_text(5);
    a.path = s.optional_text(6);
    a.root = s.integer(7) != 0;
    a.active = s.integer(8) != 0;
    a.created_at = s.integer(9);
    return a;
  });
}

// An empty `from` moves the agents of every provider. An unknown `to` is an error, but an unknown
// `from` makes the subquery NULL, which equals nothing, so no agent moves and the result is 0.
Result<int> SqliteStore::move_agents_to_provider(const std::string& from, const std::string& to) {
  Lock lock(mutex_);
  auto target = bound(db_, "SELECT id FROM providers WHERE name = ?", {to});
  if (!target) return fail(target.error());
  auto to_id =
      first_row<std::int64_t>(*target, [](const sqlite::Statement& s) { return s.integer(0); });
  if (!to_id) return fail(to_id.error());
  if (!*to_id) return fail("no provider named \"" + to + "\"");
  Status done = from.empty() ? db_.run("UPDATE agents SET provider_id = ?", {**to_id})
                             : db_.run(
                                   "UPDATE agents SET provider_id = ? WHERE provider_id = "
                                   "(SELECT id FROM providers WHERE name = ?)",
                                   {**to_id, from});
  if (!done) return fail(done.error());
  // Counts the rows the UPDATE matched, including agents that were already on the target provider.
  return db_.changes();
}

Result<std::optional<std::string>> SqliteStore::project_settings(std::int64_t project_id) {
  Lock lock(mutex_);
  auto stmt = bound(db_, "SELECT record FROM project_settings WHERE project_id = ?", {project_id});
  if (!stmt) return fail(stmt.error());
  return first_row<std::string>(*stmt, [](const sqlite::Statement& s) { return s.text(0); });
}

// Hands the stored record, or an empty optional when there is none, to `change` and saves what it
// returns. The result is the text just written, so the caller need not read it again.
Result<std::string> SqliteStore::update_project_settings(std::int64_t project_id,
                                                         const SettingsChange& change) {
  Lock lock(mutex_);
  // Reading and writing under one lock and transaction keeps two updates from starting at the same
  // record, where the later would wipe out the earlier.
  return in_transaction<std::string>(db_, [&]() -> Result<std::string> {
    auto stmt =
        bound(db_, "SELECT record FROM project_settings WHERE project_id = ?", {project_id});
    if (!stmt) return fail(stmt.error());
    auto stored =
        first_row<std::string>(*stmt, [](const sqlite::Statement& s) { return s.text(0); });
    if (!stored) return fail(stored.error());
    // Runs with mutex_ held, and that mutex is not recursive: `change` must not call this store's
    // methods, and while it works other callers wait. An error from it returns before anything is
    // written.
    auto next = change(*stored);
    if (!next) return next;
    if (auto done = db_.run(
            "INSERT INTO project_settings (project_id, record, updated_at) VALUES (?1, ?2, ?3) "
            "ON CONFLICT(project_id) DO UPDATE SET record = ?2, updated_at = ?3",
            {project_id, *next, unix_now()});
        !done) {
      return fail(done.error());
    }
    return next;
  });
}

namespace {

// Relies on the column order of the SELECT in agent_memories(): id, agent_id, name, body,
// created_at.
AgentMemory read_memory(const sqlite::Statement& s) {
  return AgentMemory{s.integer(0), s.integer(1), s.text(2), s.text(3), s.integer(4)};
}

}  // namespace

Result<std::vector<AgentMemory>> SqliteStore::agent_memories(std::int64_t agent_id) {
  Lock lock(mutex_);
  auto stmt = bound(db_,
                    "SELECT id, agent_id, name, body, created_at FROM agent_memories "
                    "WHERE agent_id = ? ORDER BY id",
                    {agent_id});
  if (!stmt) return fail(stmt.error());
  return rows_of<AgentMemory>(*stmt, read_memory);
}

Result<AgentMemory> SqliteStore::add_agent_memory(std::int64_t agent_id, const std::string& name,
                                                  const std::string& body) {
  Lock lock(mutex_);
  // Taken once, so the record returned carries the same time as the stored row.
  const auto now = unix_now();
  if (auto done = db_.run(
          "INSERT INTO agent_memories (agent_id, name, body, created_at) VALUES (?, ?, ?, ?)",
          {agent_id, name, body, now});
      !done) {
    return fail(done.error());
  }
  return AgentMemory{db_.last_insert_id(), agent_id, name, body, now};
}

// Naming the agent as well keeps a memory of another agent from being deleted by its id alone;
// that case returns false, like an id that does not exist.
Result<bool> SqliteStore::delete_agent_memory(std::int64_t agent_id, std::int64_t memory_id) {
  Lock lock(mutex_);
  if (auto done = db_.run("DELETE FROM agent_memories WHERE id = ? AND agent_id = ?",
                          {memory_id, agent_id});
      !done) {
    return fail(done.error());
  }
  return db_.changes() > 0;
}

// Skills without an owner are there for all users, next to the user's own. They need the IS NULL
// test, because comparing NULL with = never matches.
Result<std::vector<SkillRecord>> SqliteStore::skills_for_user(std::int64_t user_id) {
  Lock lock(mutex_);
  auto stmt = bound(db_,
                    "SELECT id, owner_id, slug, title, description, instruction, credit_surcharge, "
                    "category, output_type, created_at FROM skills "
                    "WHERE owner_id IS NULL OR owner_id = ? ORDER BY id",
                    {user_id});
  if (!stmt) return fail(stmt.error());
  return rows_of<SkillRecord>(*stmt, [](const sqlite::Statement& s) {
    SkillRecord r;
    r.id = s.integer(0);
    // integer() would turn a NULL owner into 0, and a shared skill would seem to belong to user 0.
    r.owner_id = optional_integer(s, 1);
    r.slug = s.text(2);
    r.title = s.text(3);
    r.description = s.text(4);
    r.instruction = s.optional_text(5);
    r.credit_surcharge = s.integer(6);
    r.category = s.optional_text(7);
    r.output_type = s.optional_text(8);
    r.created_at = s.integer(9);
    return r;
  });
}

// Periods roll over when someone asks, not on a timer. After a gap the new one starts at now:
// ended at 1000, asked at 5000 with 600 seconds, it runs from 5000 to 5600.
Result<CreditAccount> SqliteStore::credit_account(std::int64_t user_id, std::int64_t now,
                                                  std::int64_t period_limit,
                                                  std::int64_t period_seconds) {
  Lock lock(mutex_);
  return in_transaction<CreditAccount>(db_, [&]() -> Result<CreditAccount> {
    auto stmt = bound(db_,
                      "SELECT period_limit, period_used, period_start, period_end "
                      "FROM credit_accounts WHERE user_id = ?",
                      {user_id});
    if (!stmt) return fail(stmt.error());
    auto row = first_row<CreditAccount>(*stmt, [](const sqlite::Statement& s) {
      return CreditAccount{s.integer(0), s.integer(1), s.integer(2), s.integer(3)};
    });
    if (!row) return fail(row.error());
    // A running period is returned as stored, so a changed period_limit has no effect until it
    // ends. At now equal to period_end it is already over.
    if (*row && (*row)->period_end > now) return **row;
    // A new account, or a period that ended: start the next one now. The
    // limit follows the config, so raising it reaches existing users.
    CreditAccount fresh{period_limit, 0, now, now + period_seconds};
    // One statement serves both cases: it inserts a first account or overwrites the ended period,
    // with the used amount back at 0.
    if (auto done = db_.run(
            "INSERT INTO credit_accounts (user_id, period_limit, period_used, period_start, "
            "period_end) VALUES (?1, ?2, 0, ?3, ?4) ON CONFLICT(user_id) DO UPDATE SET "
            "period_limit = ?2, period_used = 0, period_start = ?3, period_end = ?4",
            {user_id, fresh.limit, fresh.period_start, fresh.period_end});
        !done) {
      return fail(done.error());
    }
    return fresh;
  });
}

// Adds within the UPDATE, so no earlier read can go stale. The row must exist already, as
// credit_account() leaves it: without one nothing is charged and the call still succeeds. The
// limit is not compared here.
Status SqliteStore::charge_credits(std::int64_t user_id, std::int64_t amount) {
  Lock lock(mutex_);
  return db_.run("UPDATE credit_accounts SET period_used = period_used + ? WHERE user_id = ?",
                 {amount, user_id});
}

namespace {

// The order pairs with the indexes in read_catalog(), and the space at the end lets callers append
// their WHERE clause directly.
constexpr std::string_view kCatalogColumns =
    "SELECT id, model_id, title, provider, description, description_ru, release_date, "
    "context_size, interaction_weight FROM model_catalog ";

CatalogEntry read_catalog(const sqlite::Statement& s) {
  CatalogEntry e;
  e.metadata_id = s.integer(0);
  e.model_id = s.text(1);
  e.title = s.text(2);
  e.provider = s.optional_text(3);
  e.description = s.optional_text(4);
  e.description_ru = s.optional_text(5);
  e.release_date = s.optional_text(6);
  e.context_size = optional_integer(s, 7);
  e.interaction_weight = s.integer(8);
  return e;
}

}  // namespace

// Writes before it reads. INSERT OR IGNORE leaves listed models as they are, so the seeded
// 'offline' entry keeps its title and a disabled model stays disabled. A model offered by two
// providers still gets a single row, since model_id is unique.
Result<std::vector<CatalogEntry>> SqliteStore::catalog_models() {
  Lock lock(mutex_);
  // Models named by providers and agents but not yet listed get a row, with
  // their provider's name, so each has a stable metadata id.
  if (auto done = db_.run("INSERT OR IGNORE INTO model_catalog (model_id, title, provider) "
                          "SELECT model, model, name FROM providers "
                          "UNION SELECT a.model, a.model, v.name FROM agents a "
                          "JOIN providers v ON v.id = a.provider_id WHERE a.model IS NOT NULL");
      !done) {
    return fail(done.error());
  }
  auto stmt = bound(db_, std::string(kCatalogColumns) + "WHERE enabled = 1 ORDER BY title, id", {});
  if (!stmt) return fail(stmt.error());
  return rows_of<CatalogEntry>(*stmt, read_catalog);
}

// Unlike catalog_models() this does not filter on `enabled`, so an id obtained earlier still
// resolves after its model was disabled.
Result<std::optional<CatalogEntry>> SqliteStore::find_catalog_model(std::int64_t metadata_id) {
  Lock lock(mutex_);
  auto stmt = bound(db_, std::string(kCatalogColumns) + "WHERE id = ?", {metadata_id});
  if (!stmt) return fail(stmt.error());
  return first_row<CatalogEntry>(*stmt, read_catalog);
}

}  // namespace pelko

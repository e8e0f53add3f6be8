// The SQLite store: schema migrations, constraints, sessions kept hashed, and
// password hashing.
#include <gtest/gtest.h>

#include <fstream>

#include "auth/password.hpp"
#include "auth/sessions.hpp"
#include "conversation/sqlite_conversation_store.hpp"
#include "store/migrations.hpp"
#include "store/sqlite_store.hpp"
#include "store/time.hpp"
#include "support.hpp"
#include "util/utc_time.hpp"

namespace pelko {
namespace {

using test::TempDir;

// Reads the version through a connection of its own, so the value comes from the file and not from
// a store's memory. The path must be one that opens, as the result is used unchecked.
int user_version(const std::string& path) {
  auto db = sqlite::Database::open(path);
  return schema_version(*db).value();
}

TEST(SqliteStore, MigratesOnceAndReopensWithDataIntact) {
  TempDir dir;
  const auto path = (dir.path() / "account.db").string();
  {
    // The scope ends the first store, so the second open has to rely on what was written to the
    // file.
    auto store = SqliteStore::open(path);
    ASSERT_TRUE(store) << store.error();
    ASSERT_TRUE((*store)->create_user("ada@example.org", "Ada", "h"));
  }
  EXPECT_EQ(user_version(path), latest_schema_version());
  // A second open finds nothing to migrate (a re-run of step 1 would fail on
  // the existing tables) and sees the data.
  auto again = SqliteStore::open(path);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ((*again)->list_users()->size(), 1u);
  EXPECT_EQ(user_version(path), latest_schema_version());
}

TEST(SqliteStore, RefusesADatabaseFromANewerBuild) {
  TempDir dir;
  const auto path = (dir.path() / "account.db").string();
  // The returned store is a temporary and is closed at the end of this statement, before the
  // version is changed below.
  ASSERT_TRUE(SqliteStore::open(path));
  {
    auto db = sqlite::Database::open(path);
    // 999 works as a future version as long as latest_schema_version() stays below it.
    ASSERT_TRUE(db->exec_script("PRAGMA user_version = 999"));
  }
  auto store = SqliteStore::open(path);
  ASSERT_FALSE(store);
  EXPECT_NE(store.error().find("newer"), std::string::npos) << store.error();
}

// Providers made before images were sent to models keep working: they see
// images, at the default size.
TEST(SqliteStore, ProvidersFromBeforeImageSettingsSeeImagesAtTheDefaultSize) {
  TempDir dir;
  const auto path = (dir.path() / "account.db").string();
  {
    auto db = sqlite::Database::open(path);
    ASSERT_TRUE(db);
    // Stopping at step 6 gives a providers table from before the image settings. The insert below
    // may name only columns that exist at that step, and the later open runs the remaining steps
    // over this row.
    ASSERT_TRUE(migrate(*db, 6));
    ASSERT_TRUE(
        db->exec_script("INSERT INTO providers (name, base_url, model, created_at, timeout_ms) "
                        "VALUES ('local', 'http://127.0.0.1:11434/v1', 'llama3', 0, 9000);"));
  }
  auto store = SqliteStore::open(path);
  ASSERT_TRUE(store) << store.error();
  auto local = (*store)->find_provider_by_name("local");
  // The lookup has two layers: the outer one tells whether the query worked, the inner one whether
  // a provider was found.
  ASSERT_TRUE(local && *local);
  EXPECT_TRUE((*local)->vision);
  EXPECT_EQ((*local)->max_image_side, 0);
  // 9000 was set explicitly before the migration, so it shows that the later steps carry existing
  // values over.
  EXPECT_EQ((*local)->timeout_ms, 9000);

  Provider blind;
  blind.name = "blind";
  blind.base_url = "http://127.0.0.1:1";
  blind.model = "m";
  // Older rows get vision switched on by the migration. An explicit false on a new provider must
  // survive being stored and must not be replaced by that default.
  blind.vision = false;
  ASSERT_TRUE((*store)->create_provider(blind));
  auto found = (*store)->find_provider_by_name("blind");
  ASSERT_TRUE(found && *found);
  EXPECT_FALSE((*found)->vision);
}

// Exchanges and messages stored before requests were named by a digest keep
// answering their request id, whatever the digest of the retry.
TEST(SqliteStore, ExchangesKeptWithoutARequestDigestStillAnswerTheirId) {
  TempDir dir;
  const auto path = (dir.path() / "account.db").string();
  {
    auto db = sqlite::Database::open(path);
    ASSERT_TRUE(db);
    // Step 3 comes before the request digests, so the rows below are stored without one. The ids
    // are written out because the calls further down refer to user 1 and conversation 1.
    ASSERT_TRUE(migrate(*db, 3));
    ASSERT_TRUE(db->exec_script(R"sql(
INSERT INTO users (id, email, display_name, created_at) VALUES (1, 'ada@example.org', 'Ada', 0);
INSERT INTO chat_contacts (id, owner_id, external_id, thread_key, name, created_at)
  VALUES (1, 1, 'admin_id:1:thread:k', 'k', 'Ada', 0);
INSERT INTO chat_conversations (id, owner_id, contact_id, name, created_at) VALUES (1, 1, 1, 'Auto', 0);
INSERT INTO chat_messages (conversation_id, sender_id, from_user, text, send_time, request_id)
  VALUES (1, 1, 1, 'Hello', 1, 'old-id');
INSERT INTO completion_exchanges (owner_id, request_id, conversation_id, agent_id,
  organization_id, agent_name, provider_name, model, answer, credits, created_at)
  VALUES (1, 'old-id', 1, 7, 3, 'Coder', 'offline', 'offline', 'Stored answer', 1, 1);
)sql"));
  }
  // Opening the conversation store also brings the schema up to date, as the version check below
  // confirms.
  auto chats = chat::SqliteConversationStore::open(path);
  ASSERT_TRUE(chats) << chats.error();
  EXPECT_EQ(user_version(path), latest_schema_version());

  auto found = (*chats)->find_exchange(1, "old-id", "any-digest");
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(*found);
  EXPECT_EQ((*found)->answer, "Stored answer");
  EXPECT_EQ((*found)->agent_id, 7);

  // The retry is a copy of the stored exchange that differs in its digest. The request id alone
  // has to match it to the old row, which has no digest to compare.
  chat::Exchange retry = **found;
  retry.request_digest = "any-digest";
  chat::Message question;
  question.conversation_id = 1;
  question.from_user = true;
  question.text = "Hello";
  // The stored question has send_time 1. Using 2 here shows which message add_message returns: the
  // old one or a new one.
  question.send_time = 2;
  question.request_id = "old-id";
  question.request_digest = "any-digest";
  auto recorded = (*chats)->record_exchange(retry, question, std::nullopt);
  ASSERT_TRUE(recorded) << recorded.error();
  // `fresh` is false when the exchange was already there, so a caller can tell a repeated request
  // from a first one.
  EXPECT_FALSE(recorded->fresh);
  auto stored = (*chats)->add_message(question);
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(stored->send_time, 1) << "the stored question answers";
  // Both record_exchange and add_message were given the question, yet there is still one message:
  // neither may add a second row for a known request id.
  EXPECT_EQ((*chats)->messages(1, 1)->size(), 1u);
}

TEST(SqliteStore, ConstraintsHold) {
  TempDir dir;
  auto store = std::move(SqliteStore::open((dir.path() / "a.db").string()).value());
  ASSERT_TRUE(store->create_user("ada@example.org", "Ada", "h"));

  // E-mail addresses are unique whatever their letter case.
  auto twin = store->create_user("ADA@Example.org", "Other", "h");
  ASSERT_FALSE(twin);
  // The error begins with kConflict, so callers can tell a duplicate from other failures by the
  // prefix. Changing the start of the message would break that.
  EXPECT_TRUE(twin.error().starts_with(kConflict)) << twin.error();
  EXPECT_TRUE(store->find_user_by_email("ADA@EXAMPLE.ORG").value());

  // Foreign keys are enforced: no project for a user that does not exist.
  EXPECT_FALSE(store->create_project("Orphan", 4242));
  // A refused project must leave nothing behind, so the list is checked as well as the result.
  EXPECT_TRUE(store->list_projects()->empty());

  // Text with SQL in it is stored as text.
  const std::string odd = "x'); DROP TABLE users; --";
  auto user = store->create_user("odd@example.org", odd, "h");
  ASSERT_TRUE(user);
  EXPECT_EQ(store->find_user(user->id).value()->display_name, odd);
  // Ada and the odd user are both listed, so the users table is still there and the quoted text
  // was not run.
  EXPECT_EQ(store->list_users()->size(), 2u);
}

TEST(Sessions, TokenIsStoredOnlyAsDigestAndExpires) {
  ASSERT_TRUE(init_crypto());
  TempDir dir;
  auto store = std::move(SqliteStore::open((dir.path() / "a.db").string()).value());
  const auto user = store->create_user("ada@example.org", "Ada", "h").value();
  SessionManager sessions(*store, std::chrono::hours(1));

  const auto first = sessions.create(user.id).value();
  const auto second = sessions.create(user.id).value();
  EXPECT_TRUE(SessionManager::well_formed(first.token));
  EXPECT_NE(first.token, second.token);
  // A lookup by the raw token finds nothing, while one by its digest does. Anyone reading the
  // sessions table therefore does not get a usable token.
  EXPECT_FALSE(store->find_session(first.token).value());
  EXPECT_TRUE(store->find_session(SessionManager::digest(first.token)).value());
  EXPECT_EQ(sessions.resolve(first.token).value()->id, user.id);

  // Revoking works on one token: the second session of the same user stays valid.
  ASSERT_TRUE(sessions.revoke(first.token));
  EXPECT_FALSE(sessions.resolve(first.token).value());
  EXPECT_TRUE(sessions.resolve(second.token).value());

  // With a lifetime of zero the session has expired as soon as it is made. It is resolved through
  // the manager with the one-hour lifetime, so expiry has to be fixed when the session is created
  // and not worked out from the lifetime of the manager that reads it.
  SessionManager expired_now(*store, std::chrono::seconds(0));
  const auto stale = expired_now.create(user.id).value();
  EXPECT_FALSE(sessions.resolve(stale.token).value());
  EXPECT_FALSE(store->find_session(SessionManager::digest(stale.token)).value());
}

TEST(CommitMark, MovesWithEveryCommitOfAnyConnectionAndOnlyThen) {
  TempDir dir;
  const auto path = (dir.path() / "a.db").string();
  auto store = std::move(SqliteStore::open(path).value());
  // The watcher is a connection separate from the store's, so it has to notice commits it did not
  // make itself.
  auto watcher = sqlite::Database::open(path);
  ASSERT_TRUE(watcher) << watcher.error();
  ASSERT_TRUE(watcher->watch_commits());
  const auto start = watcher->commit_mark();
  // A mark can be empty. Two empty marks would compare equal and let the check after the read pass
  // without showing anything.
  ASSERT_TRUE(start);

  ASSERT_TRUE(store->list_users());
  EXPECT_EQ(watcher->commit_mark(), start) << "a read is no commit";
  ASSERT_TRUE(store->create_user("ada@example.org", "Ada", "h"));
  const auto after_store = watcher->commit_mark();
  // Marks are compared only for being equal or not. Nothing here relies on a later mark being
  // larger.
  EXPECT_NE(after_store, start);
  {
    // A third connection makes this commit, with the store still open, so the mark cannot depend
    // on who wrote.
    auto other = sqlite::Database::open(path);
    ASSERT_TRUE(other->run("UPDATE users SET display_name = 'A.' WHERE id = 1"));
  }
  EXPECT_NE(watcher->commit_mark(), after_store);

  // Nothing to watch without a WAL.
  auto in_memory = sqlite::Database::open(":memory:");
  ASSERT_TRUE(in_memory);
  // An in-memory database has no WAL file. Both calls report failure, which lets a caller fall
  // back to asking the database each time.
  EXPECT_FALSE(in_memory->watch_commits());
  EXPECT_FALSE(in_memory->commit_mark());
}

// Lookups may be answered from memory; whatever commits a change (this
// process or the admin command line in another), the next lookup sees it.
TEST(Sessions, EveryCommitReachesTheNextLookupAtOnce) {
  ASSERT_TRUE(init_crypto());
  TempDir dir;
  const auto config = (dir.path() / "config.json").string();
  // The relative data_dir is resolved against the folder of the config file, which is why the
  // database is opened below at data/account.db in the temporary folder.
  std::ofstream(config) << R"({"data_dir": "data"})";
  // Runs the service's own executable as a separate process, with the config option added after
  // the command's words. The password is passed as the process's input and so does not appear
  // among the arguments.
  const auto admin = [&](std::vector<std::string> words, const std::string& input) {
    std::vector<std::string> args = {PELKO_ACCOUNT_SERVICE_EXE, "admin"};
    args.insert(args.end(), words.begin(), words.end());
    args.insert(args.end(), {"--config", config});
    return test::run_process(args, input);
  };
  // This first command also creates the data folder and the database, so it has to run before the
  // store is opened. Ada becomes user 1, the id used in the rest of the test.
  ASSERT_EQ(
      admin({"create-user", "--email", "ada@example.org", "--name", "Ada"}, "first password\n")
          .exit_code,
      0);
  const auto path = (dir.path() / "data" / "account.db").string();
  auto store = std::move(SqliteStore::open(path).value());
  SessionManager sessions(*store, std::chrono::hours(1));
  // The second lookup is the one that may be answered from memory, so it is the one returned,
  // after checking that both agree on whether the session exists.
  const auto read_twice = [&](const std::string& token) {
    const auto first = sessions.resolve(token).value();
    const auto again = sessions.resolve(token).value();
    EXPECT_EQ(first.has_value(), again.has_value());
    return again;
  };

  const auto signed_out = sessions.create(1).value();
  const auto kept = sessions.create(1).value();
  // Both tokens are looked up before anything changes. Without that, the later lookups would have
  // nothing outdated to return and the test would prove little.
  ASSERT_TRUE(read_twice(signed_out.token));
  ASSERT_EQ(read_twice(kept.token)->display_name, "Ada");
  ASSERT_TRUE(sessions.revoke(signed_out.token));
  EXPECT_FALSE(sessions.resolve(signed_out.token).value());
  EXPECT_TRUE(sessions.resolve(kept.token).value());

  {
    // This write goes past both the store and the session manager, so neither is told about it.
    // Only the commit itself can reveal that a remembered user is out of date.
    auto other = sqlite::Database::open(path);
    ASSERT_TRUE(other->run("UPDATE users SET display_name = 'Ada L.' WHERE id = 1"));
  }
  EXPECT_EQ(sessions.resolve(kept.token).value()->display_name, "Ada L.");

  // Looks the session up again so that it can be in memory once more when the other process makes
  // its change.
  ASSERT_TRUE(read_twice(kept.token));
  ASSERT_EQ(admin({"reset-password", "--email", "ada@example.org"}, "second password\n").exit_code,
            0);
  // Resetting the password ends the user's sessions. The token is refused although its hour is not
  // over and this process did not revoke it.
  EXPECT_FALSE(sessions.resolve(kept.token).value());
}

// Every date form the service writes, from one instant (and one before 1970,
// where the milliseconds must not go negative).
TEST(UtcDates, EachFormWritesTheSameInstant) {
  // The value is in milliseconds: 1714564800 whole seconds and 250 left over. The forms without
  // milliseconds drop the 250 and do not round.
  const std::int64_t at = 1714564800250;  // 2024-05-01 12:00:00.250 UTC, a Wednesday
  EXPECT_EQ(text::utc_date(at, text::kIsoSeconds), "2024-05-01T12:00:00Z");
  EXPECT_EQ(text::utc_date(at, text::kIsoMillis), "2024-05-01T12:00:00.250Z");
  EXPECT_EQ(text::utc_date(at, text::kRfc5322), "Wed, 01 May 2024 12:00:00 +0000");
  // The mbox form pads the day with a space to two columns, hence the two spaces before the 1.
  EXPECT_EQ(text::utc_date(at, text::kMboxFrom), "Wed May  1 12:00:00 2024");
  // Division that cuts toward zero would split -1 into second 0 and -1 milliseconds. Rounding down
  // gives second -1 and 999 milliseconds, the last instant of 1969.
  EXPECT_EQ(text::utc_date(-1, text::kIsoMillis), "1969-12-31T23:59:59.999Z");
  // iso_utc takes seconds, so the milliseconds are divided away first.
  EXPECT_EQ(iso_utc(at / 1000), "2024-05-01T12:00:00Z");
}

TEST(Passwords, HashVerifiesOnlyTheRightPassword) {
  ASSERT_TRUE(init_crypto());
  const auto hash = hash_password("correct horse battery").value();
  EXPECT_TRUE(hash.starts_with("$argon2id$")) << hash;
  EXPECT_EQ(hash.find("correct horse"), std::string::npos);
  // The encoded Argon2 string carries its own salt and parameters, so checking a password needs
  // nothing but that string.
  EXPECT_TRUE(verify_password("correct horse battery", hash));
  EXPECT_FALSE(verify_password("correct horse batterY", hash));
  EXPECT_FALSE(verify_password("", hash));
  // Salted: the same password hashes differently each time.
  EXPECT_NE(hash_password("correct horse battery").value(), hash);
  // An empty or malformed hash counts as a wrong password: the answer is false, whatever password
  // is given.
  EXPECT_FALSE(verify_password("correct horse battery", ""));
  EXPECT_FALSE(verify_password("correct horse battery", "not a hash"));
}

}  // namespace
}  // namespace pelko

// The SQLite store: schema migrations, constraints, sessions kept hashed, and
// password hashing.
#include <gtest/gtest.h>

#include "auth/password.hpp"
#include "auth/sessions.hpp"
#include "store/migrations.hpp"
#include "store/sqlite_store.hpp"
#include "store/time.hpp"
#include "support.hpp"

namespace pelko {
namespace {

using test::TempDir;

int user_version(const std::string& path) {
  auto db = sqlite::Database::open(path);
  return schema_version(*db).value();
}

TEST(SqliteStore, MigratesOnceAndReopensWithDataIntact) {
  TempDir dir;
  const auto path = (dir.path() / "account.db").string();
  {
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
  ASSERT_TRUE(SqliteStore::open(path));
  {
    auto db = sqlite::Database::open(path);
    ASSERT_TRUE(db->exec_script("PRAGMA user_version = 999"));
  }
  auto store = SqliteStore::open(path);
  ASSERT_FALSE(store);
  EXPECT_NE(store.error().find("newer"), std::string::npos) << store.error();
}

TEST(SqliteStore, ConstraintsHold) {
  TempDir dir;
  auto store = std::move(SqliteStore::open((dir.path() / "a.db").string()).value());
  ASSERT_TRUE(store->create_user("ada@example.org", "Ada", "h"));

  // E-mail addresses are unique whatever their letter case.
  auto twin = store->create_user("ADA@Example.org", "Other", "h");
  ASSERT_FALSE(twin);
  EXPECT_TRUE(twin.error().starts_with(kConflict)) << twin.error();
  EXPECT_TRUE(store->find_user_by_email("ADA@EXAMPLE.ORG").value());

  // Foreign keys are enforced: no project for a user that does not exist.
  EXPECT_FALSE(store->create_project("Orphan", 4242));
  EXPECT_TRUE(store->list_projects()->empty());

  // Text with SQL in it is stored as text.
  const std::string odd = "x'); DROP TABLE users; --";
  auto user = store->create_user("odd@example.org", odd, "h");
  ASSERT_TRUE(user);
  EXPECT_EQ(store->find_user(user->id).value()->display_name, odd);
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
  EXPECT_FALSE(store->find_session(first.token).value());
  EXPECT_TRUE(store->find_session(SessionManager::digest(first.token)).value());
  EXPECT_EQ(sessions.resolve(first.token).value()->id, user.id);

  ASSERT_TRUE(sessions.revoke(first.token));
  EXPECT_FALSE(sessions.resolve(first.token).value());
  EXPECT_TRUE(sessions.resolve(second.token).value());

  SessionManager expired_now(*store, std::chrono::seconds(0));
  const auto stale = expired_now.create(user.id).value();
  EXPECT_FALSE(sessions.resolve(stale.token).value());
  EXPECT_FALSE(store->find_session(SessionManager::digest(stale.token)).value());
}

TEST(Passwords, HashVerifiesOnlyTheRightPassword) {
  ASSERT_TRUE(init_crypto());
  const auto hash = hash_password("correct horse battery").value();
  EXPECT_TRUE(hash.starts_with("$argon2id$")) << hash;
  EXPECT_EQ(hash.find("correct horse"), std::string::npos);
  EXPECT_TRUE(verify_password("correct horse battery", hash));
  EXPECT_FALSE(verify_password("correct horse batterY", hash));
  EXPECT_FALSE(verify_password("", hash));
  // Salted: the same password hashes differently each time.
  EXPECT_NE(hash_password("correct horse battery").value(), hash);
  EXPECT_FALSE(verify_password("correct horse battery", ""));
  EXPECT_FALSE(verify_password("correct horse battery", "not a hash"));
}

}  // namespace
}  // namespace pelko

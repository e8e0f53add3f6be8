// The data folder, database, WAL files and uploads end up owner-only
// whatever mode they had, and the service says so once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "config/config.hpp"
#include "store/sqlite.hpp"
#include "store/sqlite_store.hpp"
#include "support.hpp"

namespace pelko {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// The mask drops the file type bits and keeps setuid, setgid and sticky, so a stray special bit
// also fails a comparison. A path that cannot be read gives 01000, which equals neither 0600 nor
// 0700, so a missing file cannot pass a check.
unsigned mode_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 01000;  // never a valid mode
  return st.st_mode & 07777;
}

// The temporary stream is closed at the end of its statement. The mode is set afterwards with
// chmod because the mode of a newly created file depends on the umask.
void touch(const fs::path& path, unsigned mode) {
  std::ofstream(path) << "x";
  ::chmod(path.c_str(), mode);
}

// The database path is a separate argument so that a test can place it outside the data folder.
// Uploads always go below the data folder.
Config config_in(const fs::path& data, const fs::path& database) {
  Config config;
  config.data_dir = data;
  config.database = database;
  config.uploads_dir = data / "uploads";
  return config;
}

TEST(StoragePermissions, ExistingOpenFilesAreTightenedWithOneNoteEach) {
  TempDir dir;
  const auto data = dir.path() / "data";
  fs::create_directories(data / "uploads" / "7");
  ::chmod(data.c_str(), 0755);
  ::chmod((data / "uploads").c_str(), 0755);
  ::chmod((data / "uploads" / "7").c_str(), 0755);
  {
    // The inner scope closes the store before the modes are loosened and the side files are
    // written by hand.
    auto store = SqliteStore::open((data / "account.db").string());
    ASSERT_TRUE(store) << store.error();
  }
  ::chmod((data / "account.db").c_str(), 0644);
  // The -wal and -shm files hold a single "x". Just their names and modes matter here, as this
  // test opens no store after this point.
  touch(data / "account.db-wal", 0644);
  touch(data / "account.db-shm", 0666);
  touch(data / "outbox.mbox", 0644);
  touch(data / "uploads" / "7" / "file.png", 0644);

  std::vector<std::string> notes;
  auto ok = prepare_data_dirs(config_in(data, data / "account.db"),
                              [&](const std::string& line) { notes.push_back(line); });
  ASSERT_TRUE(ok) << ok.error();

  // The folder below uploads is included, so tightening has to go down the tree and not stop at
  // the configured folders.
  for (const auto& folder : {data, data / "uploads", data / "uploads" / "7"}) {
    EXPECT_EQ(mode_of(folder), 0700u) << folder;
  }
  for (const char* file :
       {"account.db", "account.db-wal", "account.db-shm", "outbox.mbox", "uploads/7/file.png"}) {
    EXPECT_EQ(mode_of(data / file), 0600u) << file;
  }
  const auto database_notes =
      std::count_if(notes.begin(), notes.end(), [&](const std::string& line) {
        // The space after the path keeps notes about account.db-wal and account.db-shm from being
        // counted as notes about the database.
        return line.find((data / "account.db").string() + " ") != std::string::npos;
      });
  EXPECT_EQ(database_notes, 1) << ::testing::PrintToString(notes);

  // A second start finds nothing to change and says nothing.
  notes.clear();
  ASSERT_TRUE(prepare_data_dirs(config_in(data, data / "account.db"),
                                [&](const std::string& line) { notes.push_back(line); }));
  EXPECT_TRUE(notes.empty()) << ::testing::PrintToString(notes);
}

TEST(StoragePermissions, NewFilesAndADatabaseElsewhereArePrivate) {
  TempDir dir;
  // The parent "fresh" does not exist either, so the whole chain of folders has to be created.
  const auto data = dir.path() / "fresh" / "data";
  const auto elsewhere = dir.path() / "shared";
  fs::create_directories(elsewhere);
  ::chmod(elsewhere.c_str(), 0755);
  {
    auto store = SqliteStore::open((elsewhere / "account.db").string());
    ASSERT_TRUE(store) << store.error();
  }
  ::chmod((elsewhere / "account.db").c_str(), 0644);

  // No note callback is passed here: the second argument may be left out.
  ASSERT_TRUE(prepare_data_dirs(config_in(data, elsewhere / "account.db")));
  EXPECT_EQ(mode_of(data), 0700u);
  EXPECT_EQ(mode_of(data / "uploads"), 0700u);
  EXPECT_EQ(mode_of(elsewhere / "account.db"), 0600u);
  // Another program's folder is not ours to change.
  EXPECT_EQ(mode_of(elsewhere), 0755u);

  auto store = SqliteStore::open((elsewhere / "account.db").string());
  ASSERT_TRUE(store) << store.error();
  // Running a statement while the store stays open lets SQLite create its side files, if it uses
  // them, before their modes are read.
  ASSERT_TRUE((*store)->delete_expired_sessions(0));
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const fs::path file = (elsewhere / "account.db").string() + suffix;
    // Side files may or may not be there, so a missing one is skipped. Their folder stays at 0755,
    // which leaves the file mode as the thing that keeps other users out.
    if (fs::exists(file)) EXPECT_EQ(mode_of(file), 0600u) << file;
  }
}

TEST(StoragePermissions, RefusesWhatCannotBeMadePrivate) {
  TempDir dir;
  const auto data = dir.path() / "data";
  // A regular file occupies the path, so the folder can be neither created nor used, and the call
  // has to report that instead of going on.
  std::ofstream(data) << "a file where the data folder should be";
  auto ok = prepare_data_dirs(config_in(data, dir.path() / "db" / "account.db"));
  EXPECT_FALSE(ok);
  // /proc entries refuse a mode change even to root.
  auto proc = prepare_data_dirs(config_in(dir.path() / "d2", "/proc/self/status"));
  EXPECT_FALSE(proc);
}

// Opening the database again in the same process (each store does) must not
// drop the locks of the connections already open, or an admin command run
// next to the service deletes the WAL and the service's later writes vanish.
TEST(StoragePermissions, ReopeningKeepsTheWalOfOpenConnectionsForOtherProcesses) {
  TempDir dir;
  const std::string path = (dir.path() / "account.db").string();
  auto first = sqlite::Database::open(path);
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(first->exec_script("PRAGMA journal_mode = WAL; CREATE TABLE t (v TEXT);"));
  // POSIX record locks belong to the process, and closing any descriptor of a file drops all the
  // locks that process has on it. If this open were to open and close the file separately, say to
  // set its mode, the locks of `first` would go with it.
  auto second = sqlite::Database::open(path);
  ASSERT_TRUE(second) << second.error();

  // Record locks are not inherited across fork, so to SQLite the child is a truly separate
  // process, like an admin command.
  const pid_t child = fork();
  if (child == 0) {
    auto other = sqlite::Database::open(path);
    // _exit runs no destructors and no exit handlers, so the child does not close its copies of
    // `first` and `second` or carry on with the test run. The exit code is 0 only if both the open
    // and the query worked.
    _exit(other && other->exec_script("SELECT count(*) FROM t;") ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // The write comes after the child has ended, through a connection opened before it started. The
  // new reader must find this row, which it would not if the connection were writing to a WAL that
  // had been deleted.
  ASSERT_TRUE(first->exec_script("INSERT INTO t VALUES ('kept');"));
  auto reader = sqlite::Database::open_reader(path);
  ASSERT_TRUE(reader) << reader.error();
  auto rows = reader->prepare("SELECT count(*) FROM t");
  ASSERT_TRUE(rows) << rows.error();
  auto row = rows->step();
  // step() can fail, or succeed without a row, so both layers are checked before a column is read.
  ASSERT_TRUE(row && *row);
  EXPECT_EQ(rows->integer(0), 1);
}

}  // namespace
}  // namespace pelko

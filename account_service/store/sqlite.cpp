#include "store/sqlite.hpp"

#include <atomic>
#include <utility>

#include "store/private_files.hpp"

namespace pelko::sqlite {

namespace {

std::string describe(sqlite3* db, int rc) {
  std::string text = sqlite3_errstr(rc);
  if (db != nullptr) {
    std::string detail = sqlite3_errmsg(db);
    if (!detail.empty() && detail != text) text += ": " + detail;
  }
  return text;
}

// Memory statistics cost a global lock on every allocation, which every
// connection of every thread would share. Only takes effect before SQLite
// first starts, so it is done ahead of the first open.
void configure_once() {
  static const bool configured = [] {
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    return true;
  }();
  (void)configured;
}

}  // namespace

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement::~Statement() {
  if (stmt_ != nullptr) sqlite3_finalize(stmt_);
}

Status Statement::bind(const std::vector<Value>& values) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    const int index = static_cast<int>(i) + 1;
    int rc = SQLITE_OK;
    if (std::holds_alternative<std::nullptr_t>(values[i])) {
      rc = sqlite3_bind_null(stmt_, index);
    } else if (auto* n = std::get_if<std::int64_t>(&values[i])) {
      rc = sqlite3_bind_int64(stmt_, index, *n);
    } else {
      const auto& s = std::get<std::string>(values[i]);
      rc = sqlite3_bind_text(stmt_, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK) return fail(describe(db_, rc));
  }
  return {};
}

Result<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  if ((rc & 0xff) == SQLITE_CONSTRAINT) {
    return fail("conflict: " + describe(db_, rc));
  }
  return fail(describe(db_, rc));
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

std::string Statement::text(int column) const {
  const auto* p = sqlite3_column_text(stmt_, column);
  if (p == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(p),
                     static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::optional<std::string> Statement::optional_text(int column) const {
  if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::nullopt;
  return text(column);
}

Result<Database> Database::open(const std::string& path) {
  // Whoever opens it (the service, the admin command line, tests), the file
  // that holds password hashes is private before the first row is written.
  if (auto ok = make_private_database_files(path, {}); !ok) return fail(ok.error());
  return connect(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX);
}

Result<Database> Database::open_reader(const std::string& path) {
  return connect(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
}

Result<Database> Database::connect(const std::string& path, int flags) {
  configure_once();
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = "cannot open database " + path + ": " + describe(db, rc);
    sqlite3_close(db);
    return fail(message);
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, 5000);
  return Database(db);
}

Database::Database(Database&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      wal_index_(std::exchange(other.wal_index_, nullptr)),
      kept_(std::move(other.kept_)) {}

Database::~Database() {
  kept_.clear();
  if (db_ != nullptr) sqlite3_close_v2(db_);
}

Status Database::exec_script(std::string_view sql) {
  char* message = nullptr;
  const std::string text(sql);
  const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    std::string error = message != nullptr ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    return fail(error);
  }
  return {};
}

Result<Statement> Database::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) return fail(describe(db_, rc));
  return Statement(db_, stmt);
}

Result<Lent> Database::kept(std::string_view sql, const std::vector<Value>& values) {
  auto it = kept_.find(sql);
  if (it == kept_.end()) {
    auto stmt = prepare(sql);
    if (!stmt) return fail(stmt.error());
    it = kept_.emplace(std::string(sql), std::make_unique<Statement>(std::move(*stmt))).first;
  }
  Lent lent(*it->second);
  if (auto ok = lent->bind(values); !ok) return fail(ok.error());
  return lent;
}

Status Database::run(std::string_view sql, const std::vector<Value>& values) {
  auto stmt = prepare(sql);
  if (!stmt) return fail(stmt.error());
  if (auto bound = stmt->bind(values); !bound) return bound;
  auto stepped = stmt->step();
  if (!stepped) return fail(stepped.error());
  return {};
}

bool Database::watch_commits() {
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
      file == nullptr || file->pMethods == nullptr || file->pMethods->iVersion < 2 ||
      file->pMethods->xShmMap == nullptr) {
    return false;
  }
  // The wal-index is mapped in 32 KiB regions; the header opens region 0.
  // Without extending: a database that has no WAL yet has no header either.
  void volatile* region = nullptr;
  if (file->pMethods->xShmMap(file, 0, 32 * 1024, 0, &region) != SQLITE_OK || region == nullptr) {
    return false;
  }
  wal_index_ = static_cast<const volatile std::uint32_t*>(region);
  return commit_mark().has_value();
}

std::optional<CommitMark> Database::commit_mark() const {
  if (wal_index_ == nullptr) return std::nullopt;
  // The header is kept twice; a writer fills the second copy, then the
  // first. Reading them the other way round, two equal copies are a whole
  // header (the way SQLite's own readers check it).
  constexpr std::size_t kWords = std::tuple_size_v<decltype(CommitMark::words)>;
  CommitMark first;
  CommitMark second;
  for (std::size_t i = 0; i < kWords; ++i) first.words[i] = wal_index_[i];
  std::atomic_thread_fence(std::memory_order_acquire);
  for (std::size_t i = 0; i < kWords; ++i) second.words[i] = wal_index_[kWords + i];
  if (first != second) return std::nullopt;
  // Byte 12 is the header's "initialised" flag.
  if ((reinterpret_cast<const unsigned char*>(first.words.data())[12]) == 0) return std::nullopt;
  return first;
}

std::int64_t Database::last_insert_id() const { return sqlite3_last_insert_rowid(db_); }

int Database::changes() const { return sqlite3_changes(db_); }

std::string Database::error() const { return sqlite3_errmsg(db_); }

}  // namespace pelko::sqlite

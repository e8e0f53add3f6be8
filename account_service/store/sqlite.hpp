#pragma once
// Thin RAII layer over the SQLite C API. Values only ever reach SQL through
// bound parameters of prepared statements.
#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <unordered_map>
#include <variant>
#include <vector>

#include "pelko/result.hpp"

namespace pelko::sqlite {

using Value = std::variant<std::nullptr_t, std::int64_t, std::string>;

class Statement {
 public:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  ~Statement();

  Status bind(const std::vector<Value>& values);
  // true: a row is available; false: done.
  Result<bool> step();

  std::int64_t integer(int column) const;
  std::string text(int column) const;
  std::optional<std::string> optional_text(int column) const;
  // Ends the statement's read and forgets its values, ready for reuse.
  void reset();

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

// A kept statement lent out for one use; it is reset on return so that no
// idle connection pins an old snapshot of the database.
class Lent {
 public:
  explicit Lent(Statement& stmt) : stmt_(&stmt) {}
  Lent(Lent&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)) {}
  Lent& operator=(Lent&&) = delete;
  ~Lent() {
    if (stmt_ != nullptr) stmt_->reset();
  }
  Statement& operator*() const { return *stmt_; }
  Statement* operator->() const { return stmt_; }

 private:
  Statement* stmt_;
};

// The header of the database's last commit, as the WAL's shared memory
// holds it. Every commit, from any connection in any process, changes it
// (change counter, frame count, checksum), so an unchanged mark proves that
// nothing was written in between.
struct CommitMark {
  std::array<std::uint32_t, 12> words{};
  bool operator==(const CommitMark&) const = default;
};

class Database {
 public:
  static Result<Database> open(const std::string& path);
  // A second connection to an open database that only reads; for one thread
  // at a time.
  static Result<Database> open_reader(const std::string& path);
  Database(Database&& other) noexcept;
  Database& operator=(Database&&) = delete;
  Database(const Database&) = delete;
  ~Database();

  // For fixed schema text only: never called with outside input.
  Status exec_script(std::string_view sql);
  Result<Statement> prepare(std::string_view sql);
  // Prepared once per connection and kept; `sql` is fixed text. Values are
  // bound afresh on each use.
  Result<Lent> kept(std::string_view sql, const std::vector<Value>& values);
  // Runs a statement that yields no rows.
  Status run(std::string_view sql, const std::vector<Value>& values = {});
  std::int64_t last_insert_id() const;
  int changes() const;
  std::string error() const;
  sqlite3* handle() const { return db_; }

  // Maps the WAL's shared memory so that commit_mark() can read it; false
  // when the database has none (no WAL, in memory). Call while no other
  // thread uses the connection; the mapping lasts as long as the connection.
  bool watch_commits();
  // Read without a lock or a system call, from any thread. nullopt when not
  // watching, or while a writer is halfway through the header.
  std::optional<CommitMark> commit_mark() const;

 private:
  explicit Database(sqlite3* db) : db_(db) {}
  static Result<Database> connect(const std::string& path, int flags);
  sqlite3* db_;
  const volatile std::uint32_t* wal_index_ = nullptr;
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };
  std::unordered_map<std::string, std::unique_ptr<Statement>, TextHash, std::equal_to<>> kept_;
};

}  // namespace pelko::sqlite

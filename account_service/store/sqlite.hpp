#pragma once
// Thin RAII layer over the SQLite C API. Values only ever reach SQL through
// bound parameters of prepared statements.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

class Database {
 public:
  static Result<Database> open(const std::string& path);
  Database(Database&& other) noexcept;
  Database& operator=(Database&&) = delete;
  Database(const Database&) = delete;
  ~Database();

  // For fixed schema text only: never called with outside input.
  Status exec_script(std::string_view sql);
  Result<Statement> prepare(std::string_view sql);
  // Runs a statement that yields no rows.
  Status run(std::string_view sql, const std::vector<Value>& values = {});
  std::int64_t last_insert_id() const;
  int changes() const;
  std::string error() const;
  sqlite3* handle() const { return db_; }

 private:
  explicit Database(sqlite3* db) : db_(db) {}
  sqlite3* db_;
};

}  // namespace pelko::sqlite

#pragma once
// The few query shapes every store repeats: bind and prepare in one step, read
// all rows or the first, optional columns, and a transaction that rolls back
// on any failure.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/sqlite.hpp"

namespace pelko::sqlite {

inline Value optional_value(const std::optional<std::int64_t>& v) {
  return v ? Value(*v) : Value(nullptr);
}
inline Value optional_value(const std::optional<std::string>& v) {
  return v ? Value(*v) : Value(nullptr);
}

inline std::optional<std::int64_t> optional_integer(const Statement& s, int column) {
  if (!s.optional_text(column)) return std::nullopt;
  return s.integer(column);
}

inline Result<Statement> bound(Database& db, std::string_view sql,
                               const std::vector<Value>& values) {
  auto stmt = db.prepare(sql);
  if (!stmt) return fail(stmt.error());
  if (auto ok = stmt->bind(values); !ok) return fail(ok.error());
  return std::move(*stmt);
}

template <class T, class Read>
Result<std::vector<T>> rows_of(Statement& stmt, Read read) {
  std::vector<T> rows;
  while (true) {
    auto more = stmt.step();
    if (!more) return fail(more.error());
    if (!*more) return rows;
    rows.push_back(read(stmt));
  }
}

template <class T, class Read>
Result<std::optional<T>> first_row(Statement& stmt, Read read) {
  auto more = stmt.step();
  if (!more) return fail(more.error());
  if (!*more) return std::optional<T>{};
  return std::optional<T>{read(stmt)};
}

// Runs `body` between BEGIN IMMEDIATE and COMMIT; rolls back on failure.
template <class T>
Result<T> in_transaction(Database& db, const std::function<Result<T>()>& body) {
  if (auto begun = db.exec_script("BEGIN IMMEDIATE"); !begun) return fail(begun.error());
  auto result = body();
  if (!result) {
    (void)db.exec_script("ROLLBACK");
    return result;
  }
  if (auto done = db.exec_script("COMMIT"); !done) {
    (void)db.exec_script("ROLLBACK");
    return fail(done.error());
  }
  return result;
}

}  // namespace pelko::sqlite

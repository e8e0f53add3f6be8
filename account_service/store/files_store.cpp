/*
 * Stores attachment records, user feedback and invitations in SQLite over a single connection.
 * Opening sets the connection up and migrates the schema before a store object exists, so its
 * methods can rely on the tables. After that, statements run under one mutex, which also ties an
 * insert to the row id read after it. Feedback reads share one query helper that takes the lock
 * itself, so it must not be called with the lock held. Failures come back as results, and a
 * missing row is an empty optional, not an error.
 */
#include "store/files_store.hpp"
#include "store/sqlite_rows.hpp"

#include "store/migrations.hpp"

namespace pelko {

namespace {

using sqlite::bound;
using sqlite::first_row;
using sqlite::in_transaction;
using sqlite::optional_integer;
using sqlite::optional_value;
using sqlite::rows_of;

using Lock = std::lock_guard<std::mutex>;
using sqlite::Value;

// The column order is a contract with read_feedback, which reads by position. The trailing space
// lets a WHERE or ORDER BY clause be appended directly. The inner join leaves out feedback whose
// user has no row.
constexpr std::string_view kFeedbackColumns =
    "SELECT f.id, f.user_id, u.email, f.organization_id, f.text, f.language, f.page_url, f.source, "
    "f.conversation_id, f.created_at, f.replied_at, u.display_name FROM feedback f JOIN users u ON "
    "u.id = f.user_id ";

// Expects a statement that already stands on a row. Positions count from zero in the order of the
// select list, so a column added in the middle shifts those after it; the user's name is last, at
// 11.
FeedbackRecord read_feedback(const sqlite::Statement& s) {
  FeedbackRecord f;
  f.id = s.integer(0);
  f.user_id = s.integer(1);
  f.user_email = s.text(2);
  f.organization_id = optional_integer(s, 3);
  f.text = s.text(4);
  f.language = s.optional_text(5);
  f.page_url = s.optional_text(6);
  f.source = s.optional_text(7);
  f.conversation_id = optional_integer(s, 8);
  f.created_at = s.integer(9);
  f.replied_at = optional_integer(s, 10);
  f.user_name = s.text(11);
  return f;
}

}  // namespace

Result<std::unique_ptr<FilesStore>> FilesStore::open(const std::string& path) {
  auto db = sqlite::Database::open(path);
  if (!db) return fail(db.error());
  // SQLite enforces foreign keys only on connections that switch them on, so this has to run at
  // each open.
  if (auto ok = db->exec_script("PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON;"); !ok)
    return fail(ok.error());
  if (auto ok = migrate(*db); !ok) return fail(ok.error());
  return std::unique_ptr<FilesStore>(new FilesStore(std::move(*db)));
}

Status FilesStore::add_attachment(const AttachmentRecord& r) {
  Lock lock(mutex_);
  return db_.run(
      "INSERT INTO attachments (id, owner_id, organization_id, name, content_type, size, "
      "created_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?)",
      {r.id, r.owner_id, optional_value(r.organization_id), r.name, r.content_type, r.size,
       r.created_at});
}

// The owner is part of the condition, so an id that belongs to someone else looks the same as an
// unknown one.
Result<std::optional<AttachmentRecord>> FilesStore::find_attachment(std::int64_t owner_id,
                                                                    const std::string& id) {
  Lock lock(mutex_);
  auto stmt = bound(db_,
                    "SELECT id, owner_id, organization_id, name, content_type, size, created_at "
                    "FROM attachments WHERE id = ? AND owner_id = ?",
                    {id, owner_id});
  if (!stmt) return fail(stmt.error());
  auto row = stmt->step();
  // A step has three outcomes: an error, no row, or a row whose columns may now be read.
  if (!row) return fail(row.error());
  if (!*row) return std::optional<AttachmentRecord>{};
  AttachmentRecord r;
  r.id = stmt->text(0);
  r.owner_id = stmt->integer(1);
  r.organization_id = optional_integer(*stmt, 2);
  r.name = stmt->text(3);
  r.content_type = stmt->text(4);
  r.size = stmt->integer(5);
  r.created_at = stmt->integer(6);
  return std::optional<AttachmentRecord>{std::move(r)};
}

// Removes the row only; the uploaded file on disk isn't touched. There is no owner condition here,
// so a caller acting for a user must check ownership first.
Status FilesStore::delete_attachment(const std::string& id) {
  Lock lock(mutex_);
  return db_.run("DELETE FROM attachments WHERE id = ?", {id});
}

// Inserts, then reads the row back, because the user's email and name come from the join and not
// from the argument. The id and reply time in the argument are ignored.
Result<FeedbackRecord> FilesStore::add_feedback(const FeedbackRecord& r) {
  std::int64_t id = 0;
  {
    // The connection is this store's own, so the id read under the same lock is this row's.
    Lock lock(mutex_);
    if (auto ok = db_.run(
            "INSERT INTO feedback (user_id, organization_id, text, language, page_url, source, "
            "conversation_id, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
            {r.user_id, optional_value(r.organization_id), r.text, optional_value(r.language),
             optional_value(r.page_url), optional_value(r.source),
             optional_value(r.conversation_id), r.created_at});
        !ok) {
      return fail(ok.error());
    }
    id = db_.last_insert_id();
  }
  // The inner block has released the mutex by now. It isn't recursive, and this lookup locks it
  // again, so calling it inside the block would deadlock.
  auto stored = find_feedback(id);
  if (!stored) return fail(stored.error());
  if (!*stored) return fail("feedback row vanished after insert");
  return **stored;
}

Status FilesStore::set_feedback_conversation(std::int64_t feedback_id,
                                             std::int64_t conversation_id) {
  Lock lock(mutex_);
  return db_.run("UPDATE feedback SET conversation_id = ? WHERE id = ?",
                 {conversation_id, feedback_id});
}

// The clause is pasted into the SQL as it stands, so it must be fixed text, with variable data
// passed through the values for its placeholders.
Result<std::vector<FeedbackRecord>> FilesStore::query_feedback(std::string_view where,
                                                               const std::vector<Value>& values) {
  Lock lock(mutex_);
  auto stmt = bound(db_, std::string(kFeedbackColumns) + std::string(where), values);
  if (!stmt) return fail(stmt.error());
  std::vector<FeedbackRecord> out;
  // Rows are gathered while the lock is held. An error partway discards what was read, so callers
  // never get a partial list.
  while (true) {
    auto more = stmt->step();
    if (!more) return fail(more.error());
    if (!*more) return out;
    out.push_back(read_feedback(*stmt));
  }
}

Result<std::optional<FeedbackRecord>> FilesStore::find_feedback(std::int64_t id) {
  auto rows = query_feedback("WHERE f.id = ?", {id});
  if (!rows) return fail(rows.error());
  if (rows->empty()) return std::optional<FeedbackRecord>{};
  return std::optional<FeedbackRecord>{rows->front()};
}

Result<std::vector<FeedbackRecord>> FilesStore::list_feedback(bool unanswered_only) {
  // Descending ids put the newest feedback first in both variants.
  return query_feedback(
      unanswered_only ? "WHERE f.replied_at IS NULL ORDER BY f.id DESC" : "ORDER BY f.id DESC", {});
}

// Marking the same feedback again replaces the earlier reply time.
Status FilesStore::mark_feedback_replied(std::int64_t id, std::int64_t when) {
  Lock lock(mutex_);
  return db_.run("UPDATE feedback SET replied_at = ? WHERE id = ?", {when, id});
}

Result<InvitationRecord> FilesStore::add_invitation(const InvitationRecord& r) {
  Lock lock(mutex_);
  if (auto ok = db_.run(
          "INSERT INTO invitations (project_id, inviter_id, email, created_at) VALUES (?, ?, ?, ?)",
          {r.project_id, r.inviter_id, r.email, r.created_at});
      !ok) {
    return fail(ok.error());
  }
  // The answer is the caller's record with the new id filled in; an id already in the argument is
  // ignored.
  InvitationRecord stored = r;
  stored.id = db_.last_insert_id();
  return stored;
}

// The start time is inclusive: with since at 1000, an invitation created at 1000 counts and one at
// 999 doesn't.
Result<std::int64_t> FilesStore::invitations_since(std::int64_t inviter_id, std::int64_t since) {
  Lock lock(mutex_);
  auto stmt =
      bound(db_, "SELECT COUNT(*) FROM invitations WHERE inviter_id = ? AND created_at >= ?",
            {inviter_id, since});
  if (!stmt) return fail(stmt.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  return *row ? stmt->integer(0) : 0;
}

}  // namespace pelko

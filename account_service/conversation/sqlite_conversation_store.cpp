/*
 * Persists chat contacts, their conversations and messages, and charged completion exchanges in
 * SQLite over one shared connection. A contact is upserted first, its conversation is opened from
 * the contact id, and messages then hang on the conversation id; record_exchange writes an
 * exchange together with its question and answer. Public instance methods lock the mutex, while
 * the query helpers and insert_message expect it to be held already. Lookups that find nothing
 * give an empty optional or list, and database errors come back as failed Results.
 */
#include "conversation/sqlite_conversation_store.hpp"
#include "store/sqlite_rows.hpp"

#include <functional>

#include "store/migrations.hpp"
#include "util/text.hpp"

namespace pelko::chat {

namespace {

using sqlite::bound;
using sqlite::first_row;
using sqlite::in_transaction;
using sqlite::optional_integer;
using sqlite::optional_value;
using sqlite::rows_of;

using Lock = std::lock_guard<std::mutex>;
using sqlite::Value;

// query_conversation appends a WHERE clause to this text, hence the trailing space and the aliases
// v and c that those clauses use. read_conversation takes columns by position, so a column added
// or moved here has to change there too.
constexpr std::string_view kConversationColumns =
    "SELECT v.id, v.owner_id, v.contact_id, c.external_id, v.name, v.organization_id, "
    "v.last_message_at, v.last_read_at, v.created_at "
    "FROM chat_conversations v JOIN chat_contacts c ON c.id = v.contact_id ";

Conversation read_conversation(const sqlite::Statement& s) {
  Conversation c;
  c.id = s.integer(0);
  c.owner_id = s.integer(1);
  c.contact_id = s.integer(2);
  c.contact_external_id = s.text(3);
  c.name = s.text(4);
  c.organization_id = optional_integer(s, 5);
  c.last_message_at = optional_integer(s, 6);
  c.last_read_at = optional_integer(s, 7);
  c.created_at = s.integer(8);
  return c;
}

// request_digest is not selected, so a message read back leaves that field at its default even
// when its row holds a digest. The column order must match the indexes in read_message.
constexpr std::string_view kMessageColumns =
    "SELECT id, conversation_id, sender_id, from_user, text, send_time, request_id, agent_id, "
    "credits_charged, source_url, attachments FROM chat_messages ";

Message read_message(const sqlite::Statement& s) {
  Message m;
  m.id = s.integer(0);
  m.conversation_id = s.integer(1);
  m.sender_id = optional_integer(s, 2);
  m.from_user = s.integer(3) != 0;
  m.text = s.text(4);
  m.send_time = s.integer(5);
  m.request_id = s.optional_text(6);
  m.agent_id = optional_integer(s, 7);
  m.credits_charged = optional_integer(s, 8);
  m.source_url = s.optional_text(9);
  m.attachments = s.optional_text(10);
  return m;
}

// Fields are taken by index, so both contact queries must keep listing their columns in this
// order.
Contact read_contact(const sqlite::Statement& s) {
  Contact c;
  c.id = s.integer(0);
  c.owner_id = s.integer(1);
  c.external_id = s.text(2);
  c.thread_key = s.text(3);
  c.name = s.text(4);
  c.email = s.optional_text(5);
  c.organization_id = optional_integer(s, 6);
  return c;
}

}  // namespace

// Takes what follows the first ":thread:" marker, trimmed: "admin_id:7:thread:pelko-support" gives
// "pelko-support". An id without the marker gives an empty key.
std::string thread_key_of(std::string_view external_id) {
  constexpr std::string_view kMarker = ":thread:";
  const auto at = external_id.find(kMarker);
  if (at == std::string_view::npos) return {};
  return text::trim(external_id.substr(at + kMarker.size()));
}

Result<std::unique_ptr<SqliteConversationStore>> SqliteConversationStore::open(
    const std::string& path) {
  auto db = sqlite::Database::open(path);
  if (!db) return fail(db.error());
  // As the account store: WAL with NORMAL sync never corrupts, and a commit
  // does not wait for the disk.
  if (auto ok = db->exec_script(
          "PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON; PRAGMA synchronous = NORMAL;");
      !ok) {
    return fail(ok.error());
  }
  if (auto ok = migrate(*db); !ok) return fail(ok.error());
  // The constructor is private and std::make_unique cannot reach it, hence the plain new.
  return std::unique_ptr<SqliteConversationStore>(new SqliteConversationStore(std::move(*db)));
}

// Inserts the contact or refreshes the one with the same owner and external id, which keeps its
// row id. Name and email are overwritten, an absent email included, while an absent organization
// leaves the stored one in place. thread_key needs no update, because it is derived from the
// external id that caused the conflict. created_at is in milliseconds but has whole-second
// precision.
Result<Contact> SqliteConversationStore::upsert_contact(const Contact& contact) {
  Lock lock(mutex_);
  return in_transaction<Contact>(db_, [&]() -> Result<Contact> {
    if (auto done = db_.run(
            "INSERT INTO chat_contacts (owner_id, external_id, thread_key, name, email, "
            "organization_id, created_at) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, strftime('%s','now') * 1000) "
            "ON CONFLICT(owner_id, external_id) DO UPDATE SET name = ?4, email = ?5, "
            "organization_id = COALESCE(?6, organization_id)",
            {contact.owner_id, contact.external_id, thread_key_of(contact.external_id),
             contact.name, optional_value(contact.email), optional_value(contact.organization_id)});
        !done) {
      return fail(done.error());
    }
    // Read back by the unique pair rather than by the last insert id, which does not name the row
    // when the conflict branch updated an existing one.
    auto stmt = bound(db_,
                      "SELECT id, owner_id, external_id, thread_key, name, email, organization_id "
                      "FROM chat_contacts WHERE owner_id = ? AND external_id = ?",
                      {contact.owner_id, contact.external_id});
    if (!stmt) return fail(stmt.error());
    auto row = first_row<Contact>(*stmt, read_contact);
    if (!row) return fail(row.error());
    if (!*row) return fail("contact vanished after upsert");
    return **row;
  });
}

// Another owner's contact id gives the same empty result as an unknown id.
Result<std::optional<Contact>> SqliteConversationStore::find_contact(std::int64_t owner_id,
                                                                     std::int64_t contact_id) {
  Lock lock(mutex_);
  auto stmt = bound(db_,
                    "SELECT id, owner_id, external_id, thread_key, name, email, organization_id "
                    "FROM chat_contacts WHERE owner_id = ? AND id = ?",
                    {owner_id, contact_id});
  if (!stmt) return fail(stmt.error());
  return first_row<Contact>(*stmt, read_contact);
}

// `where` becomes part of the SQL text, so pass fixed clauses with placeholders and put data in
// `values`. At most the first matching row is returned, so a clause that can match several needs
// its own ORDER BY. The caller holds the mutex.
Result<std::optional<Conversation>> SqliteConversationStore::query_conversation(
    std::string_view where, const std::vector<Value>& values) {
  auto stmt = bound(db_, std::string(kConversationColumns) + std::string(where), values);
  if (!stmt) return fail(stmt.error());
  return first_row<Conversation>(*stmt, read_conversation);
}

// A contact has one conversation, so opening again returns the existing row, unhidden, with its
// old name and creation time. The organization is filled in only while it is empty: a stored 5
// stays 5 when 9 is passed. That is the reverse of upsert_contact, where the new value wins.
Result<Conversation> SqliteConversationStore::open_conversation(
    std::int64_t owner_id, std::int64_t contact_id, const std::string& name,
    std::optional<std::int64_t> organization_id, std::int64_t now_ms) {
  Lock lock(mutex_);
  return in_transaction<Conversation>(db_, [&]() -> Result<Conversation> {
    if (auto done = db_.run("INSERT INTO chat_conversations (owner_id, contact_id, name, "
                            "organization_id, created_at) "
                            "VALUES (?1, ?2, ?3, ?4, ?5) "
                            "ON CONFLICT(contact_id) DO UPDATE SET hidden = 0, "
                            "organization_id = COALESCE(organization_id, ?4)",
                            {owner_id, contact_id, name, optional_value(organization_id), now_ms});
        !done) {
      return fail(done.error());
    }
    // Selected again because the stored row may differ from the arguments, and because the
    // contact's external id comes from the joined table.
    auto row =
        query_conversation("WHERE v.owner_id = ? AND v.contact_id = ?", {owner_id, contact_id});
    if (!row) return fail(row.error());
    if (!*row) return fail("conversation vanished after insert");
    return **row;
  });
}

// Hidden conversations are found too; the hidden flag is checked in history alone.
Result<std::optional<Conversation>> SqliteConversationStore::find_conversation(
    std::int64_t owner_id, std::int64_t conversation_id) {
  Lock lock(mutex_);
  return query_conversation("WHERE v.owner_id = ? AND v.id = ?", {owner_id, conversation_id});
}

Result<std::optional<Conversation>> SqliteConversationStore::conversation_for_thread(
    std::int64_t owner_id, const std::string& thread_key) {
  Lock lock(mutex_);
  // Several contacts may name one thread (another device's user id form);
  // the conversation bound first is the thread's.
  return query_conversation("WHERE v.owner_id = ? AND c.thread_key = ? ORDER BY v.id LIMIT 1",
                            {owner_id, thread_key});
}

// Stores a message once per conversation, request id and side, and returns the stored row for a
// repeat. It neither locks nor opens a transaction, so the caller must do both: add_message for a
// single message, record_exchange for a question and answer.
Result<Message> SqliteConversationStore::insert_message(const Message& m) {
  // from_user is part of the match because a question and its answer may carry the same request
  // id. Digests must be equal unless either one is empty, so a message without a digest matches on
  // the request id alone. Messages without a request id skip this check and are inserted each
  // time.
  if (m.request_id) {
    auto stmt = bound(
        db_,
        std::string(kMessageColumns) +
            "WHERE conversation_id = ?1 AND request_id = ?2 AND from_user = ?3 AND "
            "(request_digest = ?4 OR request_digest = '' OR ?4 = '')",
        {m.conversation_id, *m.request_id, std::int64_t{m.from_user ? 1 : 0}, m.request_digest});
    if (!stmt) return fail(stmt.error());
    auto row = first_row<Message>(*stmt, read_message);
    if (!row) return fail(row.error());
    // A repeat leaves before the update below, so last_message_at does not change for it.
    if (*row) return **row;
  }
  if (auto done = db_.run(
          "INSERT INTO chat_messages (conversation_id, sender_id, from_user, text, send_time, "
          "request_id, request_digest, agent_id, credits_charged, source_url, attachments) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
          {m.conversation_id, optional_value(m.sender_id), std::int64_t{m.from_user ? 1 : 0},
           m.text, m.send_time, optional_value(m.request_id), m.request_digest,
           optional_value(m.agent_id), optional_value(m.credits_charged),
           optional_value(m.source_url), optional_value(m.attachments)});
      !done) {
    return fail(done.error());
  }
  // The id belongs to the connection's latest insert, so it is read before anything else can
  // insert on this connection.
  Message stored = m;
  stored.id = db_.last_insert_id();
  // MAX keeps the time from moving back when an older message is stored late: with 5000 stored, a
  // send_time of 3000 leaves 5000. COALESCE is needed because SQLite's two-argument MAX gives NULL
  // if either side is NULL.
  if (auto done = db_.run("UPDATE chat_conversations SET last_message_at = "
                          "MAX(COALESCE(last_message_at, 0), ?) WHERE id = ?",
                          {m.send_time, m.conversation_id});
      !done) {
    return fail(done.error());
  }
  return stored;
}

Result<Message> SqliteConversationStore::add_message(const Message& message) {
  Lock lock(mutex_);
  return in_transaction<Message>(db_, [&]() { return insert_message(message); });
}

// Messages sent at the same time are ordered by id, so a question stored before its answer is
// listed first. There is no owner check here; callers pass an id they have already matched to the
// owner.
Result<std::vector<Message>> SqliteConversationStore::query_messages(std::int64_t conversation_id) {
  auto stmt =
      bound(db_, std::string(kMessageColumns) + "WHERE conversation_id = ? ORDER BY send_time, id",
            {conversation_id});
  if (!stmt) return fail(stmt.error());
  return rows_of<Message>(*stmt, read_message);
}

// Ownership is checked first, because query_messages looks at the conversation id alone. An
// unknown or foreign conversation gives an empty list, just like one without messages.
Result<std::vector<Message>> SqliteConversationStore::messages(std::int64_t owner_id,
                                                               std::int64_t conversation_id) {
  Lock lock(mutex_);
  auto conversation =
      query_conversation("WHERE v.owner_id = ? AND v.id = ?", {owner_id, conversation_id});
  if (!conversation) return fail(conversation.error());
  if (!*conversation) return std::vector<Message>{};
  return query_messages(conversation_id);
}

// Pages count from 0 and show the newest conversation ids first, leaving out hidden ones. With
// size 20, page 2 skips 40 rows and returns up to 20; a page past the end is an empty list.
Result<std::vector<HistoryEntry>> SqliteConversationStore::history(std::int64_t owner_id,
                                                                   std::int64_t page,
                                                                   std::int64_t size) {
  Lock lock(mutex_);
  // One read transaction, so a page never mixes states.
  return in_transaction<std::vector<HistoryEntry>>(db_, [&]() -> Result<std::vector<HistoryEntry>> {
    auto stmt =
        bound(db_,
              std::string(kConversationColumns) +
                  "WHERE v.owner_id = ? AND v.hidden = 0 ORDER BY v.id DESC LIMIT ? OFFSET ?",
              {owner_id, size, page * size});
    if (!stmt) return fail(stmt.error());
    auto conversations = rows_of<Conversation>(*stmt, read_conversation);
    if (!conversations) return fail(conversations.error());
    std::vector<HistoryEntry> entries;
    for (auto& conversation : *conversations) {
      // Fetched before the entry is built, since the conversation is moved into it below.
      auto messages = query_messages(conversation.id);
      if (!messages) return fail(messages.error());
      HistoryEntry entry{std::move(conversation), std::move(*messages), 0};
      // Counts replies sent strictly after the last read time. With last_read_at 1000, replies at
      // 900, 1000 and 1500 give 1; without a read time each reply counts. The user's own messages
      // are never unread.
      for (const auto& m : entry.messages) {
        if (!m.from_user &&
            (!entry.conversation.last_read_at || m.send_time > *entry.conversation.last_read_at)) {
          ++entry.unread_count;
        }
      }
      entries.push_back(std::move(entry));
    }
    return entries;
  });
}

// The read time can only move forward: with 5000 stored, a call with 3000 leaves 5000, so a late
// request does not make read replies unread again.
Result<bool> SqliteConversationStore::mark_read(std::int64_t owner_id, std::int64_t conversation_id,
                                                std::int64_t now_ms) {
  Lock lock(mutex_);
  if (auto done =
          db_.run("UPDATE chat_conversations SET last_read_at = MAX(COALESCE(last_read_at, 0), ?) "
                  "WHERE owner_id = ? AND id = ?",
                  {now_ms, owner_id, conversation_id});
      !done) {
    return fail(done.error());
  }
  // SQLite counts a matched row as changed even if its value stays the same, so false means that
  // the owner has no such conversation. The count belongs to the connection and must be read under
  // the same lock.
  return db_.changes() > 0;
}

// Sets a flag and deletes nothing: messages and credits can still be read by id, and
// open_conversation clears the flag. Hiding a hidden conversation again still returns true.
Result<bool> SqliteConversationStore::hide(std::int64_t owner_id, std::int64_t conversation_id) {
  Lock lock(mutex_);
  if (auto done = db_.run("UPDATE chat_conversations SET hidden = 1 WHERE owner_id = ? AND id = ?",
                          {owner_id, conversation_id});
      !done) {
    return fail(done.error());
  }
  return db_.changes() > 0;
}

// Lists the charged messages that carry a request id. Results follow the order of the given ids,
// then send time within each conversation; an id given twice is listed twice, and a foreign id
// adds nothing.
Result<std::vector<MessageCredit>> SqliteConversationStore::message_credits(
    std::int64_t owner_id, const std::vector<std::int64_t>& conversation_ids) {
  Lock lock(mutex_);
  std::vector<MessageCredit> credits;
  for (const auto id : conversation_ids) {
    auto stmt = bound(
        db_,
        "SELECT m.conversation_id, m.request_id, m.credits_charged FROM chat_messages m "
        "JOIN chat_conversations v ON v.id = m.conversation_id "
        "WHERE v.owner_id = ? AND v.id = ? AND m.request_id IS NOT NULL AND m.credits_charged > 0 "
        "ORDER BY m.send_time, m.id",
        {owner_id, id});
    if (!stmt) return fail(stmt.error());
    // The query drops rows without a request id or a positive charge, so both columns can be read
    // here as plain values.
    auto rows = rows_of<MessageCredit>(*stmt, [](const sqlite::Statement& s) {
      return MessageCredit{s.integer(0), s.text(1), s.integer(2)};
    });
    if (!rows) return fail(rows.error());
    credits.insert(credits.end(), rows->begin(), rows->end());
  }
  return credits;
}

// The same request id with another digest is not a match. An empty digest passed in finds only
// rows that have none, unlike insert_message, where an empty digest on either side matches. The
// caller holds the mutex.
Result<std::optional<Exchange>> SqliteConversationStore::query_exchange(
    std::int64_t owner_id, const std::string& request_id, const std::string& request_digest) {
  // A row kept before requests had digests has none and answers its id.
  auto stmt = bound(db_,
                    "SELECT owner_id, request_id, request_digest, conversation_id, agent_id, "
                    "organization_id, agent_name, provider_name, model, answer, credits, "
                    "prompt_tokens, completion_tokens, created_at FROM completion_exchanges "
                    "WHERE owner_id = ?1 AND request_id = ?2 AND "
                    "(request_digest = ?3 OR request_digest = '')",
                    {owner_id, request_id, request_digest});
  if (!stmt) return fail(stmt.error());
  return first_row<Exchange>(*stmt, [](const sqlite::Statement& s) {
    Exchange e;
    e.owner_id = s.integer(0);
    e.request_id = s.text(1);
    e.request_digest = s.text(2);
    e.conversation_id = optional_integer(s, 3);
    e.agent_id = s.integer(4);
    e.organization_id = s.integer(5);
    e.agent_name = s.text(6);
    e.provider_name = s.text(7);
    e.model = s.text(8);
    e.answer = s.text(9);
    e.credits = s.integer(10);
    e.prompt_tokens = s.integer(11);
    e.completion_tokens = s.integer(12);
    e.created_at = s.integer(13);
    return e;
  });
}

Result<std::optional<Exchange>> SqliteConversationStore::find_exchange(
    std::int64_t owner_id, const std::string& request_id, const std::string& request_digest) {
  Lock lock(mutex_);
  return query_exchange(owner_id, request_id, request_digest);
}

// Records an exchange with its messages, or writes nothing and returns a default Recorded if it is
// already there. The lookup and the inserts share one lock and one transaction, so two calls on
// this store cannot both find the request missing.
Result<ConversationStore::Recorded> SqliteConversationStore::record_exchange(
    const Exchange& e, const std::optional<Message>& question,
    const std::optional<Message>& answer) {
  Lock lock(mutex_);
  return in_transaction<Recorded>(db_, [&]() -> Result<Recorded> {
    auto existing = query_exchange(e.owner_id, e.request_id, e.request_digest);
    if (!existing) return fail(existing.error());
    if (*existing) return Recorded{};
    if (auto done =
            db_.run("INSERT INTO completion_exchanges (owner_id, request_id, request_digest, "
                    "conversation_id, agent_id, organization_id, "
                    "agent_name, provider_name, model, answer, credits, prompt_tokens, "
                    "completion_tokens, created_at) "
                    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                    {e.owner_id, e.request_id, e.request_digest, optional_value(e.conversation_id),
                     e.agent_id, e.organization_id, e.agent_name, e.provider_name, e.model,
                     e.answer, e.credits, e.prompt_tokens, e.completion_tokens, e.created_at});
        !done) {
      return fail(done.error());
    }
    // The question goes in before the answer so that it gets the lower id, which decides the order
    // when both have the same send_time.
    if (question) {
      if (auto stored = insert_message(*question); !stored) return fail(stored.error());
    }
    // answer_id stays empty when no answer was passed. Otherwise it is the id from insert_message,
    // which can be that of an earlier row with the same request.
    Recorded recorded{true, std::nullopt};
    if (answer) {
      auto stored = insert_message(*answer);
      if (!stored) return fail(stored.error());
      recorded.answer_id = stored->id;
    }
    return recorded;
  });
}

// Sums the credits of exchanges created at or after `since_ms`, which must be in the same unit as
// created_at. With 3 credits at 1000 and 4 at 2000, since 2000 gives 4 and since 1000 gives 7.
Result<std::int64_t> SqliteConversationStore::credits_since(std::int64_t owner_id,
                                                            std::int64_t since_ms) {
  Lock lock(mutex_);
  auto stmt = bound(db_,
                    "SELECT COALESCE(SUM(credits), 0) FROM completion_exchanges WHERE owner_id = ? "
                    "AND created_at >= ?",
                    {owner_id, since_ms});
  if (!stmt) return fail(stmt.error());
  auto row =
      first_row<std::int64_t>(*stmt, [](const sqlite::Statement& s) { return s.integer(0); });
  if (!row) return fail(row.error());
  // COALESCE in the query already turns the NULL sum of no rows into 0; value_or unwraps the
  // optional that first_row returns.
  return row->value_or(0);
}

}  // namespace pelko::chat

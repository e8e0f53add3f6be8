/*
 * Declares a conversation store whose calls run one at a time over a single SQLite connection.
 * Instances come from open, which hands over a configured and migrated database, so the other
 * methods can count on the schema. The public methods take the lock and share private helpers that
 * do not.
 */
#pragma once
// The chat-message store on the service's SQLite file, through a connection
// of its own (WAL lets it work beside the account store's).
#include <memory>
#include <mutex>
#include <string>

#include "conversation/conversation_store.hpp"
#include "store/sqlite.hpp"

namespace pelko::chat {

// One instance may be shared between threads, since the public methods lock before they touch the
// connection.
class SqliteConversationStore final : public ConversationStore {
 public:
  // Opens the database file and brings its schema up to date.
  static Result<std::unique_ptr<SqliteConversationStore>> open(const std::string& path);

  Result<Contact> upsert_contact(const Contact& contact) override;
  Result<std::optional<Contact>> find_contact(std::int64_t owner_id,
                                              std::int64_t contact_id) override;
  // Needs the id of a stored contact, so upsert_contact comes first.
  Result<Conversation> open_conversation(std::int64_t owner_id, std::int64_t contact_id,
                                         const std::string& name,
                                         std::optional<std::int64_t> organization_id,
                                         std::int64_t now_ms) override;
  Result<std::optional<Conversation>> find_conversation(std::int64_t owner_id,
                                                        std::int64_t conversation_id) override;
  Result<std::optional<Conversation>> conversation_for_thread(
      std::int64_t owner_id, const std::string& thread_key) override;
  // Takes no owner id, so the caller must already know that the conversation belongs to the user.
  Result<Message> add_message(const Message& message) override;
  Result<std::vector<Message>> messages(std::int64_t owner_id,
                                        std::int64_t conversation_id) override;
  Result<std::vector<HistoryEntry>> history(std::int64_t owner_id, std::int64_t page,
                                            std::int64_t size) override;
  Result<bool> mark_read(std::int64_t owner_id, std::int64_t conversation_id,
                         std::int64_t now_ms) override;
  Result<bool> hide(std::int64_t owner_id, std::int64_t conversation_id) override;
  // Runs one query per conversation id under a single lock, so a long list holds up other calls.
  Result<std::vector<MessageCredit>> message_credits(
      std::int64_t owner_id, const std::vector<std::int64_t>& conversation_ids) override;
  Result<std::optional<Exchange>> find_exchange(std::int64_t owner_id,
                                                const std::string& request_id,
                                                const std::string& request_digest) override;
  // Either message may be absent; the exchange is recorded regardless and still counts in
  // credits_since.
  Result<Recorded> record_exchange(const Exchange& exchange, const std::optional<Message>& question,
                                   const std::optional<Message>& answer) override;
  Result<std::int64_t> credits_since(std::int64_t owner_id, std::int64_t since_ms) override;

 private:
  explicit SqliteConversationStore(sqlite::Database db) : db_(std::move(db)) {}
  // The private helpers must be called with mutex_ held. They cannot lock it themselves, because
  // std::mutex is not recursive and their callers already own it.
  Result<std::optional<Conversation>> query_conversation(std::string_view where,
                                                         const std::vector<sqlite::Value>& values);
  Result<std::vector<Message>> query_messages(std::int64_t conversation_id);
  Result<Message> insert_message(const Message& message);
  Result<std::optional<Exchange>> query_exchange(std::int64_t owner_id,
                                                 const std::string& request_id,
                                                 const std::string& request_digest);

  // Guards db_, including its last insert id and change count, which have to be read under the
  // same lock as the statement that set them.
  std::mutex mutex_;
  sqlite::Database db_;
};

}  // namespace pelko::chat

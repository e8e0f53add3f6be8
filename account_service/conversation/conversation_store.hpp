#pragma once
// The chat-message store: contacts (one per thread of a user), their
// conversations, messages, and the completion exchanges recorded into them.
// Every read and write is scoped to the owning user, so another user's ids
// behave exactly like missing ones.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pelko/result.hpp"

namespace pelko::chat {

struct Contact {
  std::int64_t id = 0;
  std::int64_t owner_id = 0;
  std::string external_id;
  std::string thread_key;
  std::string name;
  std::optional<std::string> email;
  std::optional<std::int64_t> organization_id;
};

struct Conversation {
  std::int64_t id = 0;
  std::int64_t owner_id = 0;
  std::int64_t contact_id = 0;
  std::string contact_external_id;
  std::string name;
  std::optional<std::int64_t> organization_id;
  std::optional<std::int64_t> last_message_at;  // epoch ms
  std::optional<std::int64_t> last_read_at;     // epoch ms
  std::int64_t created_at = 0;                  // epoch ms
  std::int64_t group_id() const { return id; }  // one group per conversation
};

struct Message {
  std::int64_t id = 0;
  std::int64_t conversation_id = 0;
  std::optional<std::int64_t> sender_id;  // the contact for the user's messages
  bool from_user = false;
  std::string text;
  std::int64_t send_time = 0;  // epoch ms
  std::optional<std::string> request_id;
  std::string request_digest;  // of a completion request; empty for other messages
  std::optional<std::int64_t> agent_id;
  std::optional<std::int64_t> credits_charged;
  std::optional<std::string> source_url;
  std::optional<std::string> attachments;  // a JSON list
};

struct HistoryEntry {
  Conversation conversation;
  std::vector<Message> messages;  // by send time
  std::int64_t unread_count = 0;  // answers after the last read
};

struct MessageCredit {
  std::int64_t conversation_id = 0;
  std::string request_id;
  std::int64_t credits = 0;
};

// One answered completion request of a user, kept so that a repeated request
// id answers the same reply without asking or charging again. The id names
// the exchange together with the digest of the request, since ids built by
// clients can collide for different requests; one recorded without a digest
// (empty) answers any request with its id.
struct Exchange {
  std::int64_t owner_id = 0;
  std::string request_id;
  std::string request_digest;
  std::optional<std::int64_t> conversation_id;
  std::int64_t agent_id = 0;
  std::int64_t organization_id = 0;
  std::string agent_name;
  std::string provider_name;
  std::string model;
  std::string answer;
  std::int64_t credits = 0;
  std::int64_t prompt_tokens = 0;
  std::int64_t completion_tokens = 0;
  std::int64_t created_at = 0;  // epoch ms
};

class ConversationStore {
 public:
  virtual ~ConversationStore() = default;

  // The same external id for the same owner answers the existing contact
  // (with the name, e-mail and organization brought up to date).
  virtual Result<Contact> upsert_contact(const Contact& contact) = 0;
  virtual Result<std::optional<Contact>> find_contact(std::int64_t owner_id,
                                                      std::int64_t contact_id) = 0;

  // One conversation per contact: asking again answers the existing one and
  // shows it again if it was hidden.
  virtual Result<Conversation> open_conversation(std::int64_t owner_id, std::int64_t contact_id,
                                                 const std::string& name,
                                                 std::optional<std::int64_t> organization_id,
                                                 std::int64_t now_ms) = 0;
  virtual Result<std::optional<Conversation>> find_conversation(std::int64_t owner_id,
                                                                std::int64_t conversation_id) = 0;
  // The conversation bound to the thread key (visible or hidden).
  virtual Result<std::optional<Conversation>> conversation_for_thread(
      std::int64_t owner_id, const std::string& thread_key) = 0;

  // A message whose request id is already stored in the conversation for the
  // same side (user or answer), with the same request digest or where either
  // has none, is not stored twice: the stored one answers.
  virtual Result<Message> add_message(const Message& message) = 0;
  virtual Result<std::vector<Message>> messages(std::int64_t owner_id,
                                                std::int64_t conversation_id) = 0;

  // Visible conversations, newest first by creation, so that new messages
  // never move a conversation from one page to another.
  virtual Result<std::vector<HistoryEntry>> history(std::int64_t owner_id, std::int64_t page,
                                                    std::int64_t size) = 0;
  virtual Result<bool> mark_read(std::int64_t owner_id, std::int64_t conversation_id,
                                 std::int64_t now_ms) = 0;
  virtual Result<bool> hide(std::int64_t owner_id, std::int64_t conversation_id) = 0;
  virtual Result<std::vector<MessageCredit>> message_credits(
      std::int64_t owner_id, const std::vector<std::int64_t>& conversation_ids) = 0;

  virtual Result<std::optional<Exchange>> find_exchange(std::int64_t owner_id,
                                                        const std::string& request_id,
                                                        const std::string& request_digest) = 0;
  // Stores the exchange and, when the thread is bound, its question and
  // answer, in one transaction; nothing is written when the request was
  // recorded before.
  struct Recorded {
    bool fresh = false;                     // false: the request was recorded before
    std::optional<std::int64_t> answer_id;  // the stored answer message, when bound
  };
  virtual Result<Recorded> record_exchange(const Exchange& exchange,
                                           const std::optional<Message>& question,
                                           const std::optional<Message>& answer) = 0;
  // Credits charged to the user since `since_ms`.
  virtual Result<std::int64_t> credits_since(std::int64_t owner_id, std::int64_t since_ms) = 0;
};

// The thread key of a contact external id: the text after the first
// ":thread:", trimmed; empty when there is none.
std::string thread_key_of(std::string_view external_id);

}  // namespace pelko::chat

/*
 * Keeps a support conversation for each user in the chat store and delivers the team's replies
 * into it. open_thread derives a fixed contact id from the user id, so repeated calls reach the
 * same contact and conversation. reply_to_feedback loads the feedback, opens the thread, links the
 * two, adds the message and marks the feedback replied last, so a failure on the way leaves it
 * unmarked.
 */
#include "feedback/support_thread.hpp"
#include "util/text.hpp"

#include <cctype>
#include <nlohmann/json.hpp>

namespace pelko::support {

namespace {

// encodeURIComponent: everything but A-Z a-z 0-9 - _ . ! ~ * ' ( ) is escaped.
std::string uri_component(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  static constexpr std::string_view kKept = "-_.!~*'()";
  std::string out;
  for (char ch : text) {
    // Unsigned, because a byte from 0x80 up could be negative as char and c >> 4 would then index
    // outside kHex. Byte 0xC3 becomes "%C3".
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
        kKept.find(ch) != std::string_view::npos) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0f];
    }
  }
  return out;
}

using text::trim;

}  // namespace

std::string support_external_id(std::int64_t user_id) {
  return "admin_id:" + std::to_string(user_id) + ":thread:pelko-support";
}

std::string feedback_marker(std::optional<std::int64_t> feedback_id) {
  // nlohmann::json sorts object keys, so id 7 dumps as {"feedbackId":7,"type":"pelko_feedback"}
  // before encoding. Without an id the value is null and the key stays.
  const nlohmann::json payload = {
      {"type", "pelko_feedback"},
      {"feedbackId", feedback_id ? nlohmann::json(*feedback_id) : nlohmann::json(nullptr)}};
  return "pelko-feedback:" + uri_component(payload.dump());
}

Result<Thread> open_thread(chat::ConversationStore& chats, std::int64_t user_id,
                           const std::string& display_name, const std::string& email,
                           std::optional<std::int64_t> organization_id, std::int64_t now_ms) {
  chat::Contact contact;
  contact.owner_id = user_id;
  contact.external_id = support_external_id(user_id);
  // The email stands in when the user has no display name.
  contact.name = display_name.empty() ? email : display_name;
  contact.email = email;
  contact.organization_id = organization_id;
  auto stored = chats.upsert_contact(contact);
  if (!stored) return fail(stored.error());
  auto conversation = chats.open_conversation(user_id, stored->id, std::string(kConversationName),
                                              organization_id, now_ms);
  if (!conversation) return fail(conversation.error());
  return Thread{*stored, *conversation};
}

Result<chat::Message> reply_to_feedback(FilesStore& files, chat::ConversationStore& chats,
                                        std::int64_t feedback_id, const std::string& reply,
                                        std::int64_t now_ms) {
  const auto text = trim(reply);
  if (text.empty()) return fail("the reply is empty");
  auto feedback = files.find_feedback(feedback_id);
  if (!feedback) return fail(feedback.error());
  if (!*feedback) return fail("no feedback with id " + std::to_string(feedback_id));
  // The user may have deleted the thread since; opening it again shows it, so the reply is seen.
  auto thread = open_thread(chats, (*feedback)->user_id, (*feedback)->user_name,
                            (*feedback)->user_email, (*feedback)->organization_id, now_ms);
  if (!thread) return fail(thread.error());
  // The link is written only if it is missing or names another conversation, which saves a write
  // on later replies.
  const bool linked = (*feedback)->conversation_id.has_value() &&
                      (*feedback)->conversation_id.value() == thread->conversation.id;
  if (!linked) {
    if (auto set = files.set_feedback_conversation(feedback_id, thread->conversation.id); !set)
      return fail(set.error());
  }
  chat::Message message;
  message.conversation_id = thread->conversation.id;
  // Marks the message as the team's, which makes history count it as unread until the user reads
  // it.
  message.from_user = false;
  message.text = text;
  message.send_time = now_ms;
  message.source_url = feedback_marker(feedback_id);
  auto stored = chats.add_message(message);
  if (!stored) return fail(stored.error());
  // Messages keep milliseconds while this call gets whole seconds: 1700000000123 becomes
  // 1700000000.
  if (auto marked = files.mark_feedback_replied(feedback_id, now_ms / 1000); !marked)
    return fail(marked.error());
  return *stored;
}

}  // namespace pelko::support

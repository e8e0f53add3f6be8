#pragma once
// Feedback lands in one support conversation per user on the chat-message
// store, so the team's replies reach the user where the client reads every
// conversation: the history. The contact's external id carries
// ":pelko-support", which is how the client tells a support thread apart.
#include <cstdint>
#include <optional>
#include <string>

#include "conversation/conversation_store.hpp"
#include "pelko/result.hpp"
#include "store/files_store.hpp"

namespace pelko::support {

inline constexpr std::string_view kConversationName = "Support";

// "admin_id:<user id>:thread:pelko-support".
std::string support_external_id(std::int64_t user_id);

// "pelko-feedback:" + the URI-component-encoded {"type":"pelko_feedback","feedbackId":N}.
std::string feedback_marker(std::optional<std::int64_t> feedback_id);

struct Thread {
  chat::Contact contact;
  chat::Conversation conversation;
};

// The user's support thread, made on first use (and shown again if hidden).
Result<Thread> open_thread(chat::ConversationStore& chats, std::int64_t user_id,
                           const std::string& display_name, const std::string& email,
                           std::optional<std::int64_t> organization_id, std::int64_t now_ms);

// Adds the team's reply to the feedback's support conversation and marks
// the feedback answered. Fails for unknown feedback or an empty reply.
Result<chat::Message> reply_to_feedback(FilesStore& files, chat::ConversationStore& chats,
                                        std::int64_t feedback_id, const std::string& reply,
                                        std::int64_t now_ms);

}  // namespace pelko::support

// The chat-message store: contacts and conversations bound to the client's
// threads, messages, the history with unread counts, read marks, hiding,
// message credits and context usage. Ids of another user's records answer
// 404 exactly like missing ones.
#include <algorithm>
#include <charconv>

#include "conversation/chat_json.hpp"
#include "routes/chat_routes.hpp"
#include "util/text.hpp"

namespace pelko {

namespace {

using nlohmann::json;
using Services = std::shared_ptr<ChatServices>;

// Passed to `string_field` as the bound for a contact's "externalId"; the limits below bound other
// request fields in the same way.
constexpr std::size_t kMaxExternalId = 512;
constexpr std::size_t kMaxName = 200;
constexpr std::size_t kMaxRequestId = 128;
constexpr std::size_t kMaxSourceUrl = 16 * 1024;
constexpr std::size_t kMaxAttachments = 20;
constexpr std::int64_t kMaxPageSize = 100;
// Compared with the list after duplicates are dropped, so repeating one id does not use up the
// allowance.
constexpr std::size_t kMaxCreditConversations = 500;
// Used when the query names no model, or when the catalog has no positive context size for the one
// it names.
constexpr std::int64_t kDefaultContextTokens = 128'000;

using text::trim;

// Three outcomes: an error for a wrong type or a value below 1, an empty optional for an absent or
// null field, else the id. Callers therefore test the outer result first and the inner optional
// second. 0, -3, 1.5 and "7" are all refused.
ApiResult<std::optional<std::int64_t>> optional_id_field(const json& body, std::string_view name) {
  const auto it = body.find(name);
  if (it == body.end() || it->is_null()) return std::optional<std::int64_t>{};
  // A number from 2^63 to 2^64-1 is held as unsigned and turns negative when read as int64, so the
  // sign test refuses it too.
  if (!it->is_number_integer() || it->get<std::int64_t>() <= 0) {
    return std::unexpected(errors::invalid_request("Field \"" + std::string(name) +
                                                   "\" must be a positive integer or null."));
  }
  return std::optional<std::int64_t>{it->get<std::int64_t>()};
}

// The conversation of the path, the user's own; 404 otherwise. With a group
// in the path it must be the conversation's group.
ApiResult<chat::Conversation> own_conversation(ChatServices& s, const http::Request& req,
                                               const User& user, bool with_group) {
  const auto id = parse_positive_id(req.path_param("conversationId"));
  // A malformed id answers 404 rather than an invalid-request error, so it looks the same as an id
  // that does not exist.
  if (!id) return std::unexpected(errors::not_found());
  auto conversation = s.chats->find_conversation(user.id, *id);
  // The outer result failing means the store failed, which is logged and answered as an internal
  // error; the empty optional tested further down means that no such conversation was found for
  // this user.
  if (!conversation) {
    s.ctx.log("internal error: " + conversation.error());
    return std::unexpected(errors::internal());
  }
  if (!*conversation) return std::unexpected(errors::not_found());
  if (with_group) {
    const auto group = parse_positive_id(req.path_param("groupId"));
    // The group in the path is only cross-checked, never used for the lookup. A stale or mixed-up
    // pair of ids ends here, before the caller marks or hides anything.
    if (!group || *group != (*conversation)->group_id())
      return std::unexpected(errors::not_found());
  }
  return **conversation;
}

// Every field is checked before the single write at the end, so a refused request leaves no
// partial contact. The reply is built from the stored record, not from the request.
void post_contact(ChatServices& s, const http::Request& req, http::Response& res,
                  const User& user) {
  auto body = read_json_object(req, s.ctx.config.max_json_body_bytes);
  if (!body) return send_error(res, body.error());
  auto external_id = string_field(*body, "externalId", kMaxExternalId);
  if (!external_id) return send_error(res, external_id.error());
  // `string_field` may still pass a text of blanks only. The id is stored trimmed, so such a text
  // would otherwise become an empty key.
  if (trim(*external_id).empty()) {
    return send_error(res, errors::invalid_request("Field \"externalId\" must not be empty."));
  }
  auto name = optional_string_field(*body, "name", kMaxName);
  if (!name) return send_error(res, name.error());
  auto email = optional_string_field(*body, "email", 254);
  if (!email) return send_error(res, email.error());
  auto organization = optional_id_field(*body, "organizationId");
  if (!organization) return send_error(res, organization.error());
  // Membership is checked before the contact is tied to the organization, because conversations
  // opened later copy the organization from the contact.
  if (*organization) {
    if (auto member = require_member(s.ctx, **organization, user.id); !member)
      return send_error(res, member.error());
  }
  chat::Contact contact;
  contact.owner_id = user.id;
  contact.external_id = trim(*external_id);
  contact.name = trim(name->value_or(""));
  // A missing, null or blank name falls back to the user's display name, and to the user's email
  // when that is empty as well.
  if (contact.name.empty())
    contact.name = !user.display_name.empty() ? user.display_name : user.email;
  contact.email = *email;
  contact.organization_id = *organization;
  auto stored = s.chats->upsert_contact(contact);
  if (!stored) return internal_error(s.ctx, res, stored.error());
  send_json(res, chat::contact_json(*stored));
}

// Opens a conversation for one of the user's own contacts. The organization comes from the stored
// contact rather than the body, so the membership check made when the contact was saved is not
// bypassed.
void post_conversation(ChatServices& s, const http::Request& req, http::Response& res,
                       const User& user) {
  auto body = read_json_object(req, s.ctx.config.max_json_body_bytes);
  if (!body) return send_error(res, body.error());
  auto name = optional_string_field(*body, "name", kMaxName);
  if (!name) return send_error(res, name.error());
  auto contact_id = optional_id_field(*body, "contactId");
  if (!contact_id) return send_error(res, contact_id.error());
  // `optional_id_field` accepts an absent or null id, so the requirement has to be enforced here,
  // before the optional is dereferenced.
  if (!*contact_id)
    return send_error(res, errors::invalid_request("Field \"contactId\" is required."));
  auto contact = s.chats->find_contact(user.id, **contact_id);
  if (!contact) return internal_error(s.ctx, res, contact.error());
  if (!*contact) return send_error(res, errors::not_found());
  auto title = trim(name->value_or(""));
  if (title.empty()) title = "Chat";
  auto conversation = s.chats->open_conversation(user.id, (*contact)->id, title,
                                                 (*contact)->organization_id, chat::now_ms());
  if (!conversation) return internal_error(s.ctx, res, conversation.error());
  send_json(res, chat::conversation_json(*conversation));
}

// Returns the list as JSON text for storage, or an empty optional when there is nothing to store.
// Only "url" is checked in each record; other fields are kept as they came.
ApiResult<std::optional<std::string>> attachments_field(const json& body) {
  const auto it = body.find("attachments");
  if (it == body.end() || it->is_null()) return std::optional<std::string>{};
  const auto bad = errors::invalid_request(
      "Field \"attachments\" must be a list of attachment records with a \"url\", or null.");
  // The limit is inclusive: 20 records pass, 21 are refused. One bad record refuses the whole
  // list.
  if (!it->is_array() || it->size() > kMaxAttachments) return std::unexpected(bad);
  for (const auto& record : *it) {
    if (!record.is_object() || !record.contains("url") || !record["url"].is_string())
      return std::unexpected(bad);
  }
  // An empty list counts as no attachments. Were it stored as "[]", `put_message` would accept a
  // message with blank text and no files.
  if (it->empty()) return std::optional<std::string>{};
  return std::optional<std::string>{it->dump()};
}

// Builds the message field by field and stores it only after the last check. The conversation is
// resolved first, so another user's id answers 404 whatever the body holds.
void put_message(ChatServices& s, const http::Request& req, http::Response& res, const User& user) {
  auto conversation = own_conversation(s, req, user, false);
  if (!conversation) return send_error(res, conversation.error());
  auto body = read_json_object(req, s.ctx.config.max_json_body_bytes);
  if (!body) return send_error(res, body.error());
  chat::Message message;
  message.conversation_id = conversation->id;
  auto text = optional_string_field(*body, "text", s.ctx.config.max_json_body_bytes);
  if (!text) return send_error(res, text.error());
  message.text = text->value_or("");
  auto send_time = optional_string_field(*body, "sendTime", 64);
  if (!send_time) return send_error(res, send_time.error());
  // The server's clock is the default; a "sendTime" from the client replaces it, and one that does
  // not parse is refused rather than silently replaced by the current time.
  message.send_time = chat::now_ms();
  if (*send_time) {
    const auto parsed = chat::parse_iso_ms(**send_time);
    if (!parsed)
      return send_error(res,
                        errors::invalid_request("Field \"sendTime\" must be an ISO 8601 time."));
    message.send_time = *parsed;
  }
  auto sender = optional_id_field(*body, "senderId");
  if (!sender) return send_error(res, sender.error());
  // The only sender a message can name is the conversation's own contact. Any other id is refused,
  // even if it belongs to another contact of the same user.
  if (*sender && **sender != conversation->contact_id) {
    return send_error(res,
                      errors::invalid_request(
                          "Field \"senderId\" must be this conversation's contact id or null."));
  }
  message.sender_id = *sender;
  // The direction follows from the sender alone: with a "senderId" the message is the user's,
  // without one it is not.
  message.from_user = sender->has_value();
  auto request_id = optional_string_field(*body, "requestId", kMaxRequestId);
  if (!request_id) return send_error(res, request_id.error());
  // A blank request id is left unset instead of being stored as an empty string.
  if (*request_id && !trim(**request_id).empty()) message.request_id = trim(**request_id);
  auto agent = optional_id_field(*body, "agentId");
  if (!agent) return send_error(res, agent.error());
  message.agent_id = *agent;
  auto source = optional_string_field(*body, "sourceUrl", kMaxSourceUrl);
  if (!source) return send_error(res, source.error());
  message.source_url = *source;
  auto attachments = attachments_field(*body);
  if (!attachments) return send_error(res, attachments.error());
  message.attachments = *attachments;
  // Trimming serves only this test; the text itself is stored with its surrounding blanks. This
  // must come after the attachments are read, since a message with files may have no text.
  if (trim(message.text).empty() && !message.attachments) {
    return send_error(res, errors::invalid_request("A message needs a text or attachments."));
  }
  auto stored = s.chats->add_message(message);
  if (!stored) return internal_error(s.ctx, res, stored.error());
  send_json(res, chat::message_json(*stored));
}

// Reads a whole number within inclusive bounds. An absent or empty parameter gives `fallback`,
// which is not checked against the bounds, so callers must pass one that fits.
ApiResult<std::int64_t> integer_query(const http::Request& req, std::string_view name,
                                      std::int64_t fallback, std::int64_t min, std::int64_t max) {
  const auto value = req.query_param(name);
  if (!value || value->empty()) return fallback;
  std::int64_t number = 0;
  const auto* end = value->data() + value->size();
  auto [ptr, ec] = std::from_chars(value->data(), end, number);
  // `from_chars` skips no blanks and takes no plus sign, so " 5" and "+5" fail. It stops at the
  // first non-digit, so "12abc" reads as 12 and is caught by `ptr != end`; a number too large for
  // 64 bits sets `ec`.
  if (ec != std::errc() || ptr != end || number < min || number > max) {
    return std::unexpected(errors::invalid_request(
        "Query field \"" + std::string(name) + "\" must be a whole number from " +
        std::to_string(min) + " to " + std::to_string(max) + "."));
  }
  return number;
}

void get_history(ChatServices& s, const http::Request& req, http::Response& res, const User& user) {
  if (const auto admin = req.query_param("adminUserId"); admin && !trim(*admin).empty()) {
    // Compared as text, so for user 7 the value "7" passes and "07" is refused. The parameter
    // never widens access: the query below uses the signed-in user's id.
    if (trim(*admin) != std::to_string(user.id)) {
      return send_error(res, {403, "forbidden", "permission_error",
                              "The history can only be read for the signed-in user."});
    }
  }
  auto page = integer_query(req, "page", 0, 0, 1'000'000);
  if (!page) return send_error(res, page.error());
  auto size = integer_query(req, "size", 50, 1, kMaxPageSize);
  if (!size) return send_error(res, size.error());
  auto entries = s.chats->history(user.id, *page, *size);
  if (!entries) return internal_error(s.ctx, res, entries.error());
  json list = json::array();
  for (const auto& entry : *entries) list.push_back(chat::history_json(entry));
  send_json(res, list);
}

void put_read(ChatServices& s, const http::Request& req, http::Response& res, const User& user) {
  auto conversation = own_conversation(s, req, user, true);
  if (!conversation) return send_error(res, conversation.error());
  // Taken once, so the time handed to the store and the "lastReadAt" in the reply are the same
  // instant.
  const auto now = chat::now_ms();
  auto marked = s.chats->mark_read(user.id, conversation->id, now);
  if (!marked) return internal_error(s.ctx, res, marked.error());
  send_json(res, {{"conversationId", conversation->id},
                  {"groupId", conversation->group_id()},
                  {"lastReadAt", chat::iso_ms(now)}});
}

// Hides the conversation through the store and answers without a body. A group that does not match
// the conversation ends in 404 with nothing hidden.
void delete_group(ChatServices& s, const http::Request& req, http::Response& res,
                  const User& user) {
  auto conversation = own_conversation(s, req, user, true);
  if (!conversation) return send_error(res, conversation.error());
  auto hidden = s.chats->hide(user.id, conversation->id);
  if (!hidden) return internal_error(s.ctx, res, hidden.error());
  res.status = 204;
}

// Turns the comma-separated list into distinct ids in order of first appearance. For "3, 5,,3" the
// items are 3, 5, an empty one that is skipped and a repeated 3, which leaves 3 and 5.
void get_message_credits(ChatServices& s, const http::Request& req, http::Response& res,
                         const User& user) {
  std::vector<std::int64_t> ids;
  const auto text = req.query_param("conversationIds").value_or("");
  // `rest` is a view into `text`, so `text` must stay alive and unchanged for the whole loop.
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    const auto item = trim(rest.substr(0, comma));
    // Without a further comma `substr(0, npos)` has already taken the whole remainder, so the rest
    // is emptied to end the loop; `comma + 1` would wrap to 0 and repeat the same item forever.
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    if (item.empty()) continue;
    const auto id = parse_positive_id(item);
    if (!id) {
      return send_error(
          res, errors::invalid_request(
                   "Query field \"conversationIds\" must list positive ids separated by commas."));
    }
    if (std::ranges::find(ids, *id) == ids.end()) ids.push_back(*id);
  }
  if (ids.size() > kMaxCreditConversations) {
    return send_error(res,
                      errors::invalid_request("At most " + std::to_string(kMaxCreditConversations) +
                                              " conversations per request."));
  }
  auto credits = s.chats->message_credits(user.id, ids);
  if (!credits) return internal_error(s.ctx, res, credits.error());
  json list = json::array();
  for (const auto& c : *credits) {
    list.push_back({{"conversationId", c.conversation_id},
                    {"requestId", c.request_id},
                    {"creditsCharged", c.credits}});
  }
  send_json(res, list);
}

// Tokens estimated at four bytes each: close enough for the ring, and the
// same for every model, so the ring never jumps when the model changes.
void get_context_usage(ChatServices& s, const http::Request& req, http::Response& res,
                       const User& user) {
  auto conversation = own_conversation(s, req, user, false);
  if (!conversation) return send_error(res, conversation.error());
  auto messages = s.chats->messages(user.id, conversation->id);
  if (!messages) return internal_error(s.ctx, res, messages.error());
  std::int64_t bytes = 0;
  // The 16 bytes added per message make even one without text count. Attachments are not part of
  // the estimate.
  for (const auto& m : *messages) bytes += static_cast<std::int64_t>(m.text.size()) + 16;
  // Two messages of 100 and 300 bytes give 432 bytes and 432 / 4 + 1 = 109 tokens. Only a
  // conversation without messages reports 0.
  const std::int64_t used = bytes == 0 ? 0 : bytes / 4 + 1;
  std::int64_t max_tokens = kDefaultContextTokens;
  const auto model = trim(req.query_param("model").value_or(""));
  if (!model.empty()) {
    auto catalog = s.ctx.store.catalog_models();
    if (!catalog) return internal_error(s.ctx, res, catalog.error());
    for (const auto& entry : *catalog) {
      // The model may be given by id or by title. An entry without a positive size is passed over
      // and the search goes on, so `max_tokens` is never zero in the division below.
      if ((entry.model_id == model || entry.title == model) && entry.context_size &&
          *entry.context_size > 0) {
        max_tokens = *entry.context_size;
        break;
      }
    }
  }
  // Capped at 1, so a conversation beyond the window reports 100 percent while "usedTokens" still
  // shows the full estimate.
  const double ratio = std::min(1.0, static_cast<double>(used) / static_cast<double>(max_tokens));
  // The flags use the unrounded ratio. At 96,000 of 128,000 tokens the ratio is 0.75, shown as 75
  // percent with compaction recommended; at 95,800 the percentage still rounds to 75, but the flag
  // is false.
  send_json(res, {{"conversationId", conversation->id},
                  {"model", model.empty() ? json(nullptr) : json(model)},
                  {"usedTokens", used},
                  {"maxContextTokens", max_tokens},
                  {"usageRatio", ratio},
                  {"usagePercent", static_cast<int>(ratio * 100.0 + 0.5)},
                  {"compactionRecommended", ratio >= 0.75},
                  {"emergency", ratio >= 0.9}});
}

}  // namespace

void register_chat_message_routes(Router& router, Services services) {
  auto& ctx = services->ctx;
  // Adapts a handler taking services, request, response and user to a route behind `signed_in`,
  // which supplies the user. The shared pointer is captured by value, so the services live as long
  // as the routes do.
  auto user_route = [&ctx, services](auto handler) {
    return signed_in(
        ctx, [services, handler](const http::Request& req, http::Response& res, const User& user) {
          handler(*services, req, res, user);
        });
  };
  const std::string base = "/api/pelko-api/chat-message";
  router.post(base + "/contact", user_route(post_contact));
  router.post(base + "/conversation", user_route(post_conversation));
  router.put(base + "/conversation/{conversationId}/message", user_route(put_message));
  router.get(base + "/conversation/history", user_route(get_history));
  // The names in braces must match those `own_conversation` reads. Handlers that ask for the group
  // check need {groupId} in their path, otherwise they have no group to compare.
  router.put(base + "/conversation/{conversationId}/group/{groupId}/read", user_route(put_read));
  router.del(base + "/conversation/{conversationId}/group/{groupId}", user_route(delete_group));
  router.get("/api/pelko-api/billing/message-credits", user_route(get_message_credits));
  router.get("/api/pelko-api/conversations/{conversationId}/context-usage",
             user_route(get_context_usage));
}

}  // namespace pelko

// Feedback and invitations. Feedback is stored and opens (or continues) the
// user's support thread, where the team's replies arrive; an invitation is
// recorded and mailed through the service's mail setup.
#include <cctype>
#include <charconv>

#include "conversation/chat_json.hpp"
#include "feedback/support_thread.hpp"
#include "routes/account_services.hpp"
#include "routes/files_routes.hpp"
#include "store/time.hpp"
#include "util/text.hpp"

namespace pelko {

namespace {

using nlohmann::json;
using Services = std::shared_ptr<FilesServices>;

constexpr std::size_t kMaxFeedback = 20'000;
// In seconds: the window over which invitations are counted, and the value handed to
// send_rate_limited.
constexpr std::int64_t kHour = 3600;

using text::trim;

// A project id sent as a number or as a numeric text; nullopt when absent.
ApiResult<std::optional<std::int64_t>> id_field(const json& body, std::string_view name) {
  const auto it = body.find(name);
  // A missing field, a JSON null and a blank text all count as "not given", which callers can tell
  // apart from a bad value.
  if (it == body.end() || it->is_null() ||
      (it->is_string() && trim(it->get<std::string>()).empty())) {
    return std::optional<std::int64_t>{};
  }
  const auto bad =
      errors::invalid_request("Field \"" + std::string(name) + "\" must be a project id.");
  if (it->is_number_integer()) {
    // A JSON integer above the signed 64-bit range turns negative in this conversion, so the same
    // test refuses it. A fraction such as 3.0 is no integer and falls through to the text check
    // below.
    if (it->get<std::int64_t>() <= 0) return std::unexpected(bad);
    return std::optional<std::int64_t>{it->get<std::int64_t>()};
  }
  if (!it->is_string()) return std::unexpected(bad);
  const auto text = trim(it->get<std::string>());
  std::int64_t id = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  // The whole trimmed text must be digits: " 42 " gives 42, while "42x", "0" and "-1" are refused.
  if (ec != std::errc() || ptr != text.data() + text.size() || id <= 0) return std::unexpected(bad);
  return std::optional<std::int64_t>{id};
}

// The address pattern the client checks before it sends.
bool email_address(std::string_view text) {
  const auto at = text.find('@');
  if (at == std::string_view::npos || at == 0 || text.size() > 254) return false;
  const auto local = text.substr(0, at);
  const auto domain = text.substr(at + 1);
  for (char c : local) {
    // The cast matters because isalnum is undefined for negative values, which bytes above 0x7f
    // would be where char is signed.
    if (!std::isalnum(static_cast<unsigned char>(c)) &&
        std::string_view("._%+-").find(c) == std::string_view::npos) {
      return false;
    }
  }
  // The last dot separates the ending from the rest: "mail.example.org" is checked as
  // "mail.example" and "org". A domain that starts with its only dot has no name before it and
  // fails.
  const auto dot = domain.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  for (char c : domain.substr(0, dot)) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return false;
  }
  const auto tld = domain.substr(dot + 1);
  if (tld.size() < 2) return false;
  for (char c : tld) {
    if (!std::isalpha(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Names typed by users go into a mail subject on one line.
std::string one_line(std::string_view text) {
  // Control characters become spaces, so a name holding a line break cannot start a new header
  // line in the mail. Without the unsigned cast, the bytes of non-ASCII letters could compare
  // below 0x20 and be blanked too.
  std::string out;
  for (char c : text) out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? ' ' : c;
  return trim(out);
}

// Treats a blank value like an absent one, so records don't hold empty strings. A value with
// content is returned as sent, not trimmed.
ApiResult<std::optional<std::string>> short_text(const json& body, std::string_view name,
                                                 std::size_t max) {
  auto value = optional_string_field(body, name, max);
  if (!value) return std::unexpected(value.error());
  if (*value && trim(**value).empty()) return std::optional<std::string>{};
  return *value;
}

// All fields are checked before the first write. The feedback is then stored, and only a failure
// up to that point fails the request; later trouble with the support thread is logged and the
// answer still carries the feedback id.
void post_feedback(FilesServices& s, const http::Request& req, http::Response& res,
                   const User& user) {
  auto body = read_json_object(req, s.ctx.config.max_json_body_bytes);
  if (!body) return send_error(res, body.error());
  auto text = string_field(*body, "feedback", kMaxFeedback);
  if (!text) return send_error(res, text.error());
  const auto feedback_text = trim(*text);
  if (feedback_text.empty())
    return send_error(res, errors::invalid_request("Write your feedback before sending."));
  auto organization = id_field(*body, "organizationId");
  if (!organization) return send_error(res, organization.error());
  auto language = short_text(*body, "language", 16);
  if (!language) return send_error(res, language.error());
  auto page_url = short_text(*body, "pageUrl", 2048);
  if (!page_url) return send_error(res, page_url.error());
  auto source = short_text(*body, "source", 64);
  if (!source) return send_error(res, source.error());

  FeedbackRecord record;
  record.user_id = user.id;
  if (*organization) {
    // Someone else's project is not recorded; the feedback itself still counts.
    auto member = is_member(s.ctx, **organization, user.id);
    // Uses is_member rather than require_member because not belonging is no error here; only a
    // failed lookup ends the request.
    if (!member) return send_error(res, member.error());
    // An organization left unset here is also unset in the open_thread call below, so a foreign
    // project reaches neither the record nor the thread.
    if (*member) record.organization_id = *organization;
  }
  record.text = feedback_text;
  record.language = *language;
  record.page_url = *page_url;
  record.source = *source;
  record.created_at = unix_now();
  // Stored before the thread is opened, since the new id goes into the message's request id, its
  // marker and the link back to the conversation.
  auto stored = s.files->add_feedback(record);
  if (!stored) return internal_error(s.ctx, res, stored.error());

  json answer = {{"feedbackId", stored->id}};
  // Chat messages use a clock in milliseconds, unlike created_at above, which is in seconds. The
  // same instant serves the thread and its message.
  const auto now = chat::now_ms();
  auto thread = support::open_thread(*s.chats, user.id, user.display_name, user.email,
                                     record.organization_id, now);
  if (!thread) {
    // The feedback is saved; only the thread is missing, which the answer shows.
    s.ctx.log("support thread for feedback " + std::to_string(stored->id) + ": " + thread.error());
    return send_json(res, answer);
  }
  chat::Message message;
  message.conversation_id = thread->conversation.id;
  message.sender_id = thread->contact.id;
  message.from_user = true;
  message.text = feedback_text;
  message.send_time = now;
  // Derived from the stored id, so feedback 42 gives "feedback:42" and every feedback has its own
  // value.
  message.request_id = "feedback:" + std::to_string(stored->id);
  message.source_url = support::feedback_marker(stored->id);
  auto posted = s.chats->add_message(message);
  if (!posted) {
    s.ctx.log("support message for feedback " + std::to_string(stored->id) + ": " + posted.error());
    return send_json(res, answer);
  }
  // A failed link does not return early: the message is already in the thread, so the answer still
  // names the conversation.
  if (auto linked = s.files->set_feedback_conversation(stored->id, thread->conversation.id);
      !linked) {
    s.ctx.log("feedback " + std::to_string(stored->id) + ": " + linked.error());
  }
  answer["supportConversationId"] = thread->conversation.id;
  answer["supportGroupId"] = thread->conversation.group_id();
  answer["supportContactId"] = thread->contact.id;
  answer["supportConversationName"] = thread->conversation.name;
  answer["supportMessageId"] = posted->id;
  answer["supportMessageSendTime"] = chat::iso_ms(posted->send_time);
  send_json(res, answer);
}

// Checks run from cheap to costly: the fields, then membership and project, then the hourly count.
// Mail is sent only after all of them pass, and the invitation is recorded only after the mail was
// accepted.
void post_invite(FilesServices& s, const http::Request& req, http::Response& res,
                 const User& user) {
  auto body = read_json_object(req, s.ctx.config.max_json_body_bytes);
  if (!body) return send_error(res, body.error());
  auto project_id = id_field(*body, "projectId");
  if (!project_id) return send_error(res, project_id.error());
  // id_field allows an absent id because feedback may come without a project; an invitation needs
  // one.
  if (!*project_id)
    return send_error(res, errors::invalid_request("Field \"projectId\" is required."));
  auto login = string_field(*body, "login", 254);
  if (!login) return send_error(res, login.error());
  const auto email = trim(*login);
  if (email.empty()) return send_error(res, errors::invalid_request("Enter a teammate email."));
  if (!email_address(email))
    return send_error(res, errors::invalid_request("Enter a valid email address."));

  // Checked before the project is looked up, so an outsider gets the same 404 whether or not the
  // project exists.
  if (auto member = require_member(s.ctx, **project_id, user.id); !member)
    return send_error(res, member.error());
  auto project = s.ctx.store.find_project(**project_id);
  if (!project) return internal_error(s.ctx, res, project.error());
  if (!*project) return send_error(res, errors::not_found());

  // Each invitation sends mail to an address the user typed; the cap keeps
  // the service from being used to send mail in bulk.
  const auto now = unix_now();
  auto recent = s.files->invitations_since(user.id, now - kHour);
  if (!recent) return internal_error(s.ctx, res, recent.error());
  // The count covers recorded invitations, so one whose mail failed does not use up the allowance.
  // With a limit of 20, the request that finds 19 still passes and the one that finds 20 is
  // refused.
  if (*recent >= s.ctx.config.invitations_per_hour) return send_rate_limited(res, kHour);

  const auto inviter = one_line(user.display_name.empty() ? user.email : user.display_name);
  const auto project_name = one_line((*project)->name);
  MailMessage mail;
  mail.to = email;
  mail.subject = inviter + " invited you to " + project_name + " on Pelko";
  mail.body = inviter + " (" + user.email + ") invited you to join the project \"" + project_name +
              "\" on Pelko.\n\nSign in or create an account with this e-mail address (" + email +
              ") to accept the invitation.\n";
  // Only the configured address is used, not public_base with its fallback to the request's Host,
  // so the mail never carries an address taken from the request. With none configured the line is
  // left out.
  if (!s.ctx.config.public_base_url.empty())
    mail.body += "\n" + s.ctx.config.public_base_url + "\n";
  if (auto sent = send_mail(s.mail, mail); !sent) {
    s.ctx.log("invitation mail: " + sent.error());
    return send_error(res, {502, "mail_failed", "api_error",
                            "The invitation could not be sent. Try again later."});
  }
  InvitationRecord invitation;
  invitation.project_id = **project_id;
  invitation.inviter_id = user.id;
  invitation.email = email;
  invitation.created_at = now;
  auto stored = s.files->add_invitation(invitation);
  if (!stored) return internal_error(s.ctx, res, stored.error());
  send_json(res, {{"invitationId", stored->id}, {"message", "Invitation sent to " + email}});
}

}  // namespace

void register_feedback_routes(Router& router, Services services) {
  auto& ctx = services->ctx;
  // Adapts a handler that takes the services to the form signed_in expects. Each route holds its
  // own shared_ptr copy, which keeps the services alive for as long as the route exists.
  auto user_route = [&ctx, services](auto handler) {
    return signed_in(
        ctx, [services, handler](const http::Request& req, http::Response& res, const User& user) {
          handler(*services, req, res, user);
        });
  };
  router.post("/api/pelko-api/feedback", user_route(post_feedback));
  router.post("/api/pelko-api/users/-/invite", user_route(post_invite));
}

}  // namespace pelko

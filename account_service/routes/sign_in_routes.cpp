// Sign-in, registration, password reset, hand-off tokens, Google and
// Telegram. Every route answers the user record and sets the session cookie
// on success; failures use the error form.
#include <algorithm>
#include <cctype>

#include "auth/crypto.hpp"
#include "auth/google_id_token.hpp"
#include "auth/new_account.hpp"
#include "auth/password.hpp"
#include "auth/password_policy.hpp"
#include "auth/second_factor.hpp"
#include "auth/telegram_auth.hpp"
#include "routes/user_json.hpp"
#include "http/json_body.hpp"
#include "routes/account_services.hpp"
#include "store/time.hpp"
#include "util/text.hpp"

namespace pelko {

namespace {

using nlohmann::json;
using Services = std::shared_ptr<AccountServices>;

// A code issued this recently is not sent again by a repeated sign-in.
constexpr std::int64_t kCodeResendSeconds = 30;
// Optional on input: create_handoff answers the bare UUID, and handoff_token_of strips this prefix
// when a page has added it.
constexpr std::string_view kHandoffPrefix = "pelkoAuth_";

using text::lower;
using text::trim;

bool plausible_email(std::string_view email) {
  const auto at = email.find('@');
  if (email.size() > 254 || at == std::string_view::npos || at == 0 || at + 1 >= email.size() ||
      email.find('@', at + 1) != std::string_view::npos ||
      email.find('.', at) == std::string_view::npos) {
    return false;
  }
  // The bytes are read as unsigned so that UTF-8 bytes from 0x80 up do not turn negative and fall
  // under the 0x20 test.
  for (unsigned char c : email) {
    if (c <= 0x20 || c == 0x7f) return false;
  }
  return valid_utf8(email);
}

// The e-mail is stored trimmed, the password byte for byte, because spaces may belong to it.
struct Credentials {
  std::string email;
  std::string password;
};

// "Basic " + base64 of UTF-8 "email:password" (RFC 7617).
ApiResult<Credentials> basic_credentials(const http::Request& req) {
  const auto header = trim(req.get_header("Authorization"));
  // Six is the length of "basic " with its space. The header is already trimmed, so a bare "Basic"
  // has five characters and is refused here. A wrong scheme counts as invalid credentials, whereas
  // a right scheme with unreadable content gets a bad request below.
  if (header.size() < 6 || lower(header.substr(0, 6)) != "basic ") {
    return std::unexpected(errors::invalid_credentials());
  }
  const auto decoded = base64_decode(trim(std::string_view(header).substr(6)));
  if (!decoded || !valid_utf8(*decoded)) {
    return std::unexpected(errors::bad_request(
        "The Authorization header must hold Base64 of UTF-8 \"email:password\"."));
  }
  const auto colon = decoded->find(':');
  if (colon == std::string::npos) {
    return std::unexpected(errors::bad_request(
        "The Authorization header must hold Base64 of UTF-8 \"email:password\"."));
  }
  return Credentials{trim(std::string_view(*decoded).substr(0, colon)), decoded->substr(colon + 1)};
}

std::string display_name_from_email(const std::string& email) {
  return email.substr(0, email.find('@'));
}

// The account sign-ins count against: the e-mail as typed, folded.
std::string account_key(const std::string& email) { return "account:" + lower(email); }

void log_error(AccountServices& s, const std::string& what) { s.ctx.log(what); }

// Sends a new code unless one went out moments ago. Codes never reach the log.
Status send_second_factor_code(AccountServices& s, const User& user, const std::string& chat_id) {
  const auto now = s.now();
  // Two layers: the outer result tells whether the store could answer, the inner optional whether
  // an issue time was found.
  auto issued_at = s.ctx.store.second_factor_code_issued_at(user.id, now);
  if (!issued_at) return fail(issued_at.error());
  // A code issued at second 100 blocks another at 129 but not at 130. Skipping counts as success,
  // so the caller still answers that a code is required and the user can type the one already
  // sent.
  if (*issued_at && now - **issued_at < kCodeResendSeconds) return {};
  const auto ttl = s.ctx.config.second_factor_code_ttl_seconds;
  const auto code = issue_second_factor_code(user.id);
  // Stored before delivery, so a code that reaches the user can already be checked. The store gets
  // the digest; the plain code goes to the delivery alone.
  if (auto stored = s.ctx.store.put_second_factor_code(user.id, code.digest, now, now + ttl);
      !stored) {
    return stored;
  }
  return s.code_delivery.deliver(chat_id, user.email, code.code, ttl);
}

// Signs in by password and, for accounts with a second factor chat, by code. That takes two
// requests: the first carries no code header and causes one to be sent, the second repeats the
// credentials with X-Support-2FA-Code. Nothing is remembered between them except the stored code,
// so the password is verified both times.
void password_sign_in(AccountServices& s, const http::Request& req, http::Response& res) {
  auto creds = basic_credentials(req);
  if (!creds) return send_error(res, creds.error());
  const auto account = account_key(creds->email);
  const auto& address = req.remote_address;
  // Asked before the lookup and the hash check, so a caller who must wait costs neither.
  if (const auto wait = s.sign_in_limits.retry_after(account, address); wait > 0) {
    return send_rate_limited(res, wait);
  }

  auto user = s.ctx.store.find_user_by_email(creds->email);
  if (!user) return internal_error(s.ctx, res, user.error());
  // Stays empty for an unknown e-mail. An account made through an outside identity has an empty
  // string here instead, because user_for_identity creates it without a password.
  std::optional<std::string> hash;
  if (*user) {
    auto stored = s.ctx.store.password_hash((*user)->id);
    if (!stored) return internal_error(s.ctx, res, stored.error());
    hash = *stored;
  }
  bool password_ok = false;
  // Both branches run a password verification, so an unknown e-mail or an account without a
  // password does not stand out by a quicker answer. The decoy's result is thrown away and
  // password_ok stays false.
  if (hash && !hash->empty()) {
    password_ok = verify_password(creds->password, *hash);
  } else {
    (void)verify_password(creds->password, s.decoy_password_hash);
  }
  // An unknown account and a wrong password are counted and answered alike, so the reply does not
  // tell which e-mails exist.
  if (!*user || !password_ok) {
    s.sign_in_limits.record_failure(account, address);
    return send_error(res, errors::invalid_credentials());
  }

  auto chat = s.ctx.store.second_factor_chat((*user)->id);
  if (!chat) return internal_error(s.ctx, res, chat.error());
  if (*chat) {
    const auto code = trim(req.get_header("X-Support-2FA-Code"));
    if (code.empty()) {
      // Tested before a code is issued, so no code is stored that could not be sent.
      if (s.code_delivery.empty()) {
        return send_error(res, errors::not_configured(
                                   "second_factor_unavailable",
                                   "This account needs a 2FA code, but the service cannot send "
                                   "codes. Ask the administrator."));
      }
      // The log names the user id and a shortened, printable reason; the client learns just that
      // sending failed.
      if (auto sent = send_second_factor_code(s, **user, **chat); !sent) {
        log_error(s, "second factor delivery for user " + std::to_string((*user)->id) +
                         " failed: " + printable(sent.error(), 300));
        return send_error(res, {502, "second_factor_delivery_failed", "api_error",
                                "The 2FA code could not be sent. Try again in a minute."});
      }
      return send_error(res, errors::second_factor_required());
    }
    // A badly formed code is taken as wrong without asking the store, so it does not go through
    // the store's attempt limit. It is still recorded as a failed sign-in below.
    auto checked = well_formed_second_factor_code(code)
                       ? s.ctx.store.check_second_factor_code(
                             (*user)->id, second_factor_digest((*user)->id, code), s.now(),
                             kSecondFactorMaxAttempts)
                       : Result<CodeCheck>(CodeCheck::wrong);
    if (!checked) return internal_error(s.ctx, res, checked.error());
    if (*checked != CodeCheck::accepted) {
      s.sign_in_limits.record_failure(account, address);
      return send_error(res, errors::invalid_second_factor_code());
    }
  }
  // Reached once the password and, where one is required, the code have been accepted. Recording
  // success earlier would let a right password alone reset the account's count while codes are
  // still being tried.
  s.sign_in_limits.record_success(account);
  answer_signed_in(s, res, **user);
}

// Creates a password account. Input is checked first, then the limiter, then the store, so a
// mistyped form does not use up the address's allowance. The answer is the new user record with
// 201, sent by send_json and not through answer_signed_in.
void sign_up(AccountServices& s, const http::Request& req, http::Response& res) {
  if (!s.ctx.config.sign_up_enabled) {
    return send_error(
        res, errors::forbidden("sign_up_disabled", "Registration is closed on this service."));
  }
  auto body = read_json_object(req, s.ctx.config.max_json_body_bytes);
  if (!body) return send_error(res, body.error());
  auto login = string_field(*body, "login", 320);
  if (!login) return send_error(res, login.error());
  auto password = string_field(*body, "password", 4096);
  if (!password) return send_error(res, password.error());
  // These fields are checked for type and length, but their values are not used further.
  for (const char* optional : {"entry", "referer", "userLanguage"}) {
    if (auto field = optional_string_field(*body, optional, 4096); !field) {
      return send_error(res, field.error());
    }
  }
  const auto email = trim(*login);
  if (!plausible_email(email)) {
    return send_error(res, errors::invalid_request("Enter a valid e-mail address."));
  }
  // The policy gets the address along with the password; the reset route passes an empty one
  // because it does not know the account yet.
  if (auto ok = check_password_policy(*password, email); !ok) {
    return send_error(res, {400, "weak_password", "invalid_request_error", ok.error()});
  }
  if (const auto wait = s.sign_up_limits.retry_after(req.remote_address); wait > 0) {
    return send_rate_limited(res, wait);
  }
  // The limiter serves as a plain counter here: the attempt is recorded before its outcome is
  // known, so successful registrations count as well.
  s.sign_up_limits.record_failure(req.remote_address);
  auto existing = s.ctx.store.find_user_by_email(email);
  if (!existing) return internal_error(s.ctx, res, existing.error());
  const ApiError taken{409, "email_taken", "invalid_request_error",
                       "An account with this e-mail already exists. Log in instead."};
  // Refusing a known address here saves the cost of hashing the password.
  if (*existing) return send_error(res, taken);
  auto hash = hash_password(*password);
  if (!hash) return internal_error(s.ctx, res, hash.error());
  auto account = create_account(s.ctx.store, email, display_name_from_email(email), *hash,
                                s.ctx.config.default_provider);
  if (!account) {
    // Two registrations for one address can both pass the lookup above. The later one then fails
    // with a conflict when the account is created and gets the same 409.
    if (account.error().starts_with(kConflict)) return send_error(res, taken);
    return internal_error(s.ctx, res, account.error());
  }
  // The account exists even if its starter project could not be made, so the failure is logged and
  // the answer stays 201.
  if (!account->project_error.empty()) {
    log_error(s, "starter project for user " + std::to_string(account->user.id) +
                     " failed: " + account->project_error);
  }
  send_json(res, {{"user", user_json(account->user)}}, 201);
}

std::string reset_link(const AccountServices& s, const std::string& token) {
  std::string base = s.ctx.config.public_base_url;
  if (base.empty()) {
    const auto& host = s.ctx.config.host;
    base = "http://" + (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
           std::to_string(s.ctx.config.port);
  }
  return base + "/api/auth/password-reset?token=" + token;
}

// Mails a reset link under two limits kept in one limiter; the "address:" and "mailbox:" prefixes
// keep their keys apart. The caller's address limit is reported openly, the mailbox limit is not.
void request_password_reset(AccountServices& s, const http::Request& req, http::Response& res) {
  auto body = read_json_object(req, s.ctx.config.max_json_body_bytes);
  if (!body) return send_error(res, body.error());
  auto email_field = string_field(*body, "email", 320);
  if (!email_field) return send_error(res, email_field.error());
  const auto email = trim(*email_field);
  if (!plausible_email(email)) {
    return send_error(res, errors::invalid_request("Enter a valid e-mail address."));
  }
  if (const auto wait = s.reset_mail_limits.retry_after("address:" + req.remote_address);
      wait > 0) {
    return send_rate_limited(res, wait);
  }
  // Recorded before the lookup, so requests for unknown accounts count as well.
  s.reset_mail_limits.record_failure("address:" + req.remote_address);
  // The answer is the same whether or not the account exists.
  const json answer = {{"result", "If an account exists, a reset link has been sent."}};
  auto user = s.ctx.store.find_user_by_email(email);
  if (!user) return internal_error(s.ctx, res, user.error());
  // A mailbox gets a few links an hour at most, whoever asks.
  const auto mailbox = "mailbox:" + lower(email);
  // A full mailbox gets the ordinary answer, since a rate limit reply would show that the account
  // exists.
  if (!*user || s.reset_mail_limits.retry_after(mailbox) > 0) return send_json(res, answer);
  s.reset_mail_limits.record_failure(mailbox);

  const auto token = random_token(32);
  const auto ttl = s.ctx.config.password_reset_ttl_seconds;
  // The token's digest is stored with its purpose, user and expiry; the token itself travels in
  // the mail.
  if (auto stored = s.ctx.store.put_one_time_token(token_digest(token), kPasswordResetPurpose,
                                                   (*user)->id, s.now() + ttl);
      !stored) {
    return internal_error(s.ctx, res, stored.error());
  }
  // Sent to the address stored with the account, not the one typed. The lifetime is shown in whole
  // minutes, rounded down but at least one: 3600 seconds reads 60, 90 reads 1, and 30 also reads
  // 1.
  const MailMessage message{
      (*user)->email, "Reset your Pelko password",
      "Someone asked to reset the password of your Pelko account.\n\n"
      "Open this link within " +
          std::to_string(std::max<std::int64_t>(1, ttl / 60)) +
          " minutes to choose a new password:\n\n" + reset_link(s, token) +
          "\n\nIf it was not you, ignore this message; your password stays as it is.\n"};
  // A failed mail is logged and the usual answer still goes out; an error here would appear for
  // existing accounts alone and so give them away.
  if (auto sent = send_mail(s.mail, message); !sent) {
    log_error(s, "password reset mail for user " + std::to_string((*user)->id) +
                     " failed: " + printable(sent.error(), 300));
  }
  send_json(res, answer);
}

// Accepts 1 to 128 letters, digits, '-' or '_'. Quotes and angle brackets do not pass, which is
// what lets password_reset_page put the token into an HTML attribute without escaping. Loosening
// this set would require escaping there.
bool plausible_token(std::string_view token) {
  if (token.empty() || token.size() > 128) return false;
  return std::ranges::all_of(token, [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
  });
}

// The page the reset link opens: one password field posting to the
// confirm route. The token is checked to be plain base64url before it is
// written into the page.
void password_reset_page(AccountServices&, const http::Request& req, http::Response& res) {
  const auto token = req.query_param("token").value_or("");
  // A missing parameter became an empty string and is refused here too. The store is not asked, so
  // opening the page does not use up the link; an expired token shows up when the form is posted.
  if (!plausible_token(token)) return send_error(res, errors::not_found());
  // The page and its URL both hold the token: no-store keeps the page out of caches, and the
  // referrer policy below keeps the URL from being passed on.
  res.set_header("Cache-Control", "no-store");
  // The policy permits the inline style and a post to this same origin. A script, image or outside
  // font added to the page would be blocked until the policy allows it.
  res.set_header("Content-Security-Policy",
                 "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'");
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_content(
      "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Reset password</title>"
      "<meta name=\"viewport\" content=\"width=device-width\"><style>body{font-family:sans-serif;"
      "max-width:24rem;margin:4rem auto;padding:0 1rem}input,button{font-size:1rem;width:100%;"
      "margin:.4rem 0;padding:.5rem}</style></head><body><h1>Choose a new password</h1>"
      "<form method=\"post\" action=\"/api/auth/password-reset/confirm\">"
      "<input type=\"hidden\" name=\"token\" value=\"" +
          token +
          "\">"
          "<input type=\"password\" name=\"password\" autocomplete=\"new-password\" "
          "minlength=\"8\" "
          "required placeholder=\"New password\"><button type=\"submit\">Save password</button>"
          "</form></body></html>",
      "text/html; charset=utf-8");
}

// The text is inserted without escaping, so callers must pass plain sentences and no request data.
std::string simple_page(const std::string& text) {
  return "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Password</title>"
         "</head><body style=\"font-family:sans-serif;max-width:24rem;margin:4rem auto\"><p>" +
         text + "</p></body></html>";
}

// Sets a new password in exchange for a reset token. Form and JSON callers share the steps and
// differ in how fields are read and how the result is shown. Success does not open a session; the
// user logs in with the new password afterwards.
void confirm_password_reset(AccountServices& s, const http::Request& req, http::Response& res) {
  // JSON from scripts, a form post from the reset page.
  const bool form =
      lower(req.get_header("Content-Type")).starts_with("application/x-www-form-urlencoded");
  std::string token;
  std::string password;
  if (form) {
    if (req.body.size() > 16 * 1024) return send_error(res, errors::payload_too_large(16 * 1024));
    // A missing field leaves its string empty, and the checks below deal with it; an empty token
    // fails plausible_token.
    const auto fields = http::parse_query(req.body);
    if (auto it = fields.find("token"); it != fields.end()) token = it->second;
    if (auto it = fields.find("password"); it != fields.end()) password = it->second;
  } else {
    auto body = read_json_object(req, s.ctx.config.max_json_body_bytes);
    if (!body) return send_error(res, body.error());
    auto t = string_field(*body, "token", 128);
    if (!t) return send_error(res, t.error());
    auto p = string_field(*body, "password", 4096);
    if (!p) return send_error(res, p.error());
    token = *t;
    password = *p;
  }
  // Shows a browser the message as a page with the same status, and a script the JSON error. Rate
  // limits and internal errors bypass this helper and use the API form for both.
  auto refuse = [&](const ApiError& error) {
    if (!form) return send_error(res, error);
    res.status = error.status;
    res.set_content(simple_page(error.message), "text/html; charset=utf-8");
  };
  // The policy is checked before the token is used up, so a weak choice
  // does not cost the user the link.
  if (auto ok = check_password_policy(password, ""); !ok) {
    return refuse({400, "weak_password", "invalid_request_error", ok.error()});
  }
  const ApiError invalid{400, "invalid_reset_token", "invalid_request_error",
                         "This reset link is invalid, used or expired. Ask for a new one."};
  if (!plausible_token(token)) return refuse(invalid);
  // No account is known before the token is resolved, so the account key is empty and the count
  // rests on the address.
  if (const auto wait = s.sign_in_limits.retry_after("", req.remote_address); wait > 0) {
    return send_rate_limited(res, wait);
  }
  // The token is spent from here on: if hashing or storing fails afterwards, the user needs a new
  // link. The purpose keeps a hand-off token from being accepted as a reset token.
  auto user_id =
      s.ctx.store.consume_one_time_token(token_digest(token), kPasswordResetPurpose, s.now());
  if (!user_id) return internal_error(s.ctx, res, user_id.error());
  if (!*user_id) {
    s.sign_in_limits.record_failure("", req.remote_address);
    return refuse(invalid);
  }
  auto hash = hash_password(password);
  if (!hash) return internal_error(s.ctx, res, hash.error());
  // The new hash must be stored before sessions and remaining links are removed; if it fails, the
  // user keeps both the old password and the sessions.
  if (auto set = s.ctx.store.set_password_hash(**user_id, *hash); !set) {
    return internal_error(s.ctx, res, set.error());
  }
  // Whoever had the old password is signed out, and older links stop working.
  (void)s.ctx.store.delete_sessions_of_user(**user_id);
  (void)s.ctx.store.delete_one_time_tokens(**user_id, kPasswordResetPurpose);
  const std::string done = "Your password was changed. Log in with the new password.";
  if (form) return res.set_content(simple_page(done), "text/html; charset=utf-8");
  send_json(res, {{"result", done}});
}

// UUID text, any letter case, optionally with the page's prefix.
std::optional<std::string> handoff_token_of(std::string text) {
  text = trim(text);
  // The prefix must match in exact case, unlike the UUID after it.
  if (text.starts_with(kHandoffPrefix)) text.erase(0, kHandoffPrefix.size());
  if (text.size() != 36) return std::nullopt;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Dashes at 8, 13, 18 and 23 give the 8-4-4-4-12 grouping: 32 hex digits and 4 dashes make the
    // 36 characters required above.
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) {
      return std::nullopt;
    }
  }
  // The lookup goes by digest, where letter case matters. Folding here lets an upper-case copy
  // match, provided random_uuid yields lower case, as create_handoff digests its text unchanged.
  return lower(text);
}

// Gives a signed-in user a short-lived token that consume_handoff trades for a session elsewhere.
// The store keeps the digest, so this answer is the one place the plain token appears, and it must
// not be cached.
void create_handoff(AccountServices& s, http::Response& res, const User& user) {
  const auto token = random_uuid();
  const auto expires_at = s.now() + s.ctx.config.handoff_token_ttl_seconds;
  if (auto stored =
          s.ctx.store.put_one_time_token(token_digest(token), kHandoffPurpose, user.id, expires_at);
      !stored) {
    return internal_error(s.ctx, res, stored.error());
  }
  res.set_header("Cache-Control", "no-store");
  send_json(res, {{"token", token}, {"expiresAt", iso_utc(expires_at)}}, 201);
}

// Trades a hand-off token for a session. The token is spent before the user is loaded, so a store
// failure in between means a new one must be created.
void consume_handoff(AccountServices& s, const http::Request& req, http::Response& res) {
  auto body = read_json_object(req, s.ctx.config.max_json_body_bytes);
  if (!body) return send_error(res, body.error());
  auto field = string_field(*body, "token", 256);
  if (!field) return send_error(res, field.error());
  if (const auto wait = s.sign_in_limits.retry_after("", req.remote_address); wait > 0) {
    return send_rate_limited(res, wait);
  }
  const ApiError invalid{401, "invalid_handoff_token", "authentication_error",
                         "This sign-in link is invalid, used or expired."};
  // A malformed token gets the same answer as an unknown one, but is not recorded as a failure.
  const auto token = handoff_token_of(*field);
  if (!token) return send_error(res, invalid);
  auto user_id = s.ctx.store.consume_one_time_token(token_digest(*token), kHandoffPurpose, s.now());
  if (!user_id) return internal_error(s.ctx, res, user_id.error());
  // Stays empty both when the token is not accepted and when its account no longer exists; the two
  // cases share one count and one answer below.
  std::optional<User> user;
  if (*user_id) {
    auto found = s.ctx.store.find_user(**user_id);
    if (!found) return internal_error(s.ctx, res, found.error());
    user = *found;
  }
  if (!user) {
    s.sign_in_limits.record_failure("", req.remote_address);
    return send_error(res, invalid);
  }
  answer_signed_in(s, res, *user);
}

// The user behind an outside identity: the linked one, else (for a
// verified e-mail) the account with that e-mail, else a new account.
ApiResult<User> user_for_identity(AccountServices& s, const std::string& provider,
                                  const std::string& subject, const std::string& email,
                                  bool email_verified, const std::string& display_name) {
  // Logs the detail and hands back a general internal error. There is no response object here, so
  // the calling route sends it.
  auto internal = [&](const std::string& detail) {
    s.ctx.log("internal error: " + printable(detail, 500));
    return std::unexpected(errors::internal());
  };
  // The link goes by provider and subject, so a changed e-mail at the provider still leads to the
  // same account.
  auto linked = s.ctx.store.user_of_identity(provider, subject);
  if (!linked) return internal(linked.error());
  if (*linked) {
    auto user = s.ctx.store.find_user(**linked);
    if (!user) return internal(user.error());
    // A link whose user is gone does not end the search; it goes on as if no link existed.
    if (*user) return **user;
  }
  // An unverified address does not prove who owns it, so it must not open an existing account.
  if (email_verified && !email.empty()) {
    auto existing = s.ctx.store.find_user_by_email(email);
    if (!existing) return internal(existing.error());
    if (*existing) {
      // From now on the first lookup finds this account, even if its e-mail changes.
      if (auto ok = s.ctx.store.link_identity(provider, subject, (*existing)->id); !ok) {
        return internal(ok.error());
      }
      return **existing;
    }
  }
  // Closed registration stops new accounts alone; linked and matched users have already returned
  // above.
  if (!s.ctx.config.sign_up_enabled) {
    return std::unexpected(errors::forbidden(
        "sign_up_disabled",
        "Registration is closed on this service; ask the administrator for an account."));
  }
  // Accounts without a usable e-mail get an address in the reserved
  // ".invalid" domain: unique, and never deliverable.
  const std::string address =
      !email.empty() && email_verified ? email : provider + "-" + subject + "@users.invalid";
  auto account = create_account(
      s.ctx.store, address, display_name.empty() ? display_name_from_email(address) : display_name,
      "", s.ctx.config.default_provider);
  if (!account) return internal(account.error());
  if (!account->project_error.empty()) {
    s.ctx.log("starter project for user " + std::to_string(account->user.id) +
              " failed: " + account->project_error);
  }
  if (auto ok = s.ctx.store.link_identity(provider, subject, account->user.id); !ok) {
    return internal(ok.error());
  }
  return account->user;
}

// Signs in with a Google ID token. The limiter is asked before the key file is read and the token
// verified, so a caller who must wait causes neither.
void google_sign_in(AccountServices& s, const http::Request& req, http::Response& res) {
  const auto& config = s.ctx.config;
  if (config.google_client_id.empty() || config.google_keys_file.empty()) {
    return send_error(res,
                      errors::not_configured("google_not_configured",
                                             "Google sign-in is not configured on this service."));
  }
  auto body = read_json_object(req, config.max_json_body_bytes);
  if (!body) return send_error(res, body.error());
  auto credential = string_field(*body, "credential", 16 * 1024);
  if (!credential) return send_error(res, credential.error());
  if (const auto wait = s.sign_in_limits.retry_after("", req.remote_address); wait > 0) {
    return send_rate_limited(res, wait);
  }
  // Read on each sign-in, so a refreshed key file takes effect at once.
  auto keys = GoogleKeySet::load(config.google_keys_file);
  // An unreadable key file is the service's own problem: the cause is logged and no failure is
  // held against the caller.
  if (!keys) {
    s.ctx.log("Google sign-in keys: " + printable(keys.error(), 300));
    return send_error(
        res, errors::not_configured("google_not_configured",
                                    "Google sign-in keys could not be read on this service."));
  }
  // This service's client id is passed as the accepted audience, so a token issued to another
  // application fails with wrong_audience.
  auto identity =
      verify_google_id_token(*credential, *keys, {{config.google_client_id}, s.now(), 60});
  if (!identity) {
    s.sign_in_limits.record_failure("", req.remote_address);
    // The sentence varies with the cause, while status and code stay the same for clients that go
    // by the code.
    std::string message = "The Google sign-in could not be verified.";
    if (identity.error() == GoogleTokenError::expired)
      message = "The Google sign-in has expired. Try again.";
    if (identity.error() == GoogleTokenError::wrong_audience) {
      message = "The Google sign-in was made for another application.";
    }
    return send_error(res, {401, "invalid_google_credential", "authentication_error", message});
  }
  auto user = user_for_identity(s, "google", identity->subject, identity->email,
                                identity->email_verified, identity->name);
  if (!user) return send_error(res, user.error());
  answer_signed_in(s, res, *user);
}

// Serves both Telegram forms. With widget set, the JSON body itself holds the signed fields;
// otherwise the body carries one initData string. Both checks yield the same identity type, so the
// rest is shared.
void telegram_sign_in(AccountServices& s, const http::Request& req, http::Response& res,
                      bool widget) {
  const auto& config = s.ctx.config;
  if (!s.telegram_bot_token) {
    return send_error(
        res, errors::not_configured("telegram_not_configured",
                                    "Telegram sign-in is not configured on this service."));
  }
  // "@SomeBot" in the path becomes "somebot", so the configured name must be in lower case without
  // '@' to match. If no name is configured, the path's bot is not compared, and verification with
  // the bot token decides.
  auto bot = lower(req.path_param("bot"));
  if (bot.starts_with('@')) bot.erase(0, 1);
  if (!config.telegram_bot_name.empty() && bot != config.telegram_bot_name) {
    return send_error(res, errors::not_found());
  }
  auto body = read_json_object(req, config.max_json_body_bytes);
  if (!body) return send_error(res, body.error());
  if (const auto wait = s.sign_in_limits.retry_after("", req.remote_address); wait > 0) {
    return send_rate_limited(res, wait);
  }
  const TelegramCheck check{*s.telegram_bot_token, s.now(), config.telegram_auth_max_age_seconds};
  // std::expected needs a starting value of this type; both branches overwrite it or return.
  std::expected<TelegramIdentity, TelegramAuthError> identity =
      std::unexpected(TelegramAuthError::malformed);
  if (widget) {
    identity = verify_login_widget(*body, check);
  } else {
    auto init_data = string_field(*body, "initData", 64 * 1024);
    if (!init_data) return send_error(res, init_data.error());
    identity = verify_webapp_init_data(*init_data, check);
  }
  if (!identity) {
    s.sign_in_limits.record_failure("", req.remote_address);
    // Stale data gets its own sentence because signing in again can help; the code is the same for
    // both.
    const std::string message = identity.error() == TelegramAuthError::stale
                                    ? "The Telegram sign-in is too old. Try again."
                                    : "The Telegram sign-in could not be verified.";
    return send_error(res, {401, "invalid_telegram_data", "authentication_error", message});
  }
  // No e-mail is passed, so user_for_identity skips the match by address and a new account gets a
  // "users.invalid" one.
  auto user = user_for_identity(s, "telegram", std::to_string(identity->id), "", false,
                                identity->display_name());
  if (!user) return send_error(res, user.error());
  answer_signed_in(s, res, *user);
}

// The ways to sign in this service is set up for, so the form offers only
// those and never a button that can only fail.
void sign_in_methods(const AccountServices& s, http::Response& res) {
  // These conditions mirror the opening checks of google_sign_in and telegram_sign_in and must
  // change together with them. The key file is not opened here, so Google can be listed while its
  // keys are unreadable.
  const auto& config = s.ctx.config;
  send_json(res, {{"password", true},
                  {"google", !config.google_client_id.empty() && !config.google_keys_file.empty()},
                  {"telegram", s.telegram_bot_token.has_value()}});
}

}  // namespace

// Binds the handlers to their paths. The lambdas capture the shared pointer by value, so the
// services live as long as the router holds the handlers.
void register_sign_in_routes(Router& router, Services services) {
  auto& ctx = services->ctx;
  router.post("/api/auth", [services](const http::Request& req, http::Response& res) {
    password_sign_in(*services, req, res);
  });
  router.post("/api/sign-up", [services](const http::Request& req, http::Response& res) {
    sign_up(*services, req, res);
  });
  router.post("/api/auth/password-reset/request",
              [services](const http::Request& req, http::Response& res) {
                request_password_reset(*services, req, res);
              });
  router.get("/api/auth/password-reset", [services](const http::Request& req, http::Response& res) {
    password_reset_page(*services, req, res);
  });
  router.post("/api/auth/password-reset/confirm",
              [services](const http::Request& req, http::Response& res) {
                confirm_password_reset(*services, req, res);
              });
  // The one route here wrapped in signed_in, since a hand-off token needs a user to stand for. The
  // others can be called without a session.
  router.post(
      "/api/auth/session-handoff",
      signed_in(ctx, [services](const http::Request&, http::Response& res, const User& user) {
        create_handoff(*services, res, user);
      }));
  router.post("/api/auth/session-handoff/consume",
              [services](const http::Request& req, http::Response& res) {
                consume_handoff(*services, req, res);
              });
  router.get("/api/auth/methods", [services](const http::Request&, http::Response& res) {
    sign_in_methods(*services, res);
  });
  router.post("/api/auth/google", [services](const http::Request& req, http::Response& res) {
    google_sign_in(*services, req, res);
  });
  // The two Telegram paths differ just in the final flag, which selects the kind of signed data
  // expected.
  router.post("/api/auth/telegram/{bot}",
              [services](const http::Request& req, http::Response& res) {
                telegram_sign_in(*services, req, res, false);
              });
  router.post("/api/auth/telegram/{bot}/login-widget",
              [services](const http::Request& req, http::Response& res) {
                telegram_sign_in(*services, req, res, true);
              });
}

}  // namespace pelko

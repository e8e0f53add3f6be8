/*
 * Delivers sign-in codes through a Telegram bot, into a private file, or through several channels
 * at once. The deliver methods share one signature and leave unused the arguments their channel
 * does not need. Failures come back as a Status with text, which AnyCodeDelivery collects from its
 * channels and returns only if none of them succeeded.
 */
#include "auth/code_delivery.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "outbound/http_client.hpp"

namespace pelko {

namespace {

// Rounds up and never says zero: 60 seconds give 1 minute, 61 give (61 + 59) / 60 = 2, and 0 is
// raised to 1.
std::string minutes_text(std::int64_t seconds) {
  const auto minutes = std::max<std::int64_t>(1, (seconds + 59) / 60);
  return std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
}

}  // namespace

// The mode in open() counts only when the file is created, which is why fchmod follows. O_NOFOLLOW
// refuses a symbolic link at the final path component, and O_APPEND puts each write at the current
// end of the file.
Status append_private_file(const std::filesystem::path& file, const std::string& text) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail("cannot open " + file.string() + ": " + std::strerror(errno));
  // An existing file may have been created with a wider mode.
  if (::fchmod(fd, 0600) != 0) {
    // Saved first because close() may overwrite errno.
    const int err = errno;
    ::close(fd);
    return fail("cannot restrict " + file.string() + ": " + std::strerror(err));
  }
  std::size_t written = 0;
  // write() may take only part of the text, so the loop continues from what was written. An
  // interrupted call is repeated; a result of 0 counts as a failure, or the loop might never end.
  while (written < text.size()) {
    const auto n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = errno;
      ::close(fd);
      return fail("cannot write " + file.string() + ": " + std::strerror(err));
    }
    written += static_cast<std::size_t>(n);
  }
  // Some write errors are reported only on closing, so this result decides success too.
  if (::close(fd) != 0) return fail("cannot write " + file.string() + ": " + std::strerror(errno));
  return {};
}

Status TelegramBotDelivery::deliver(const std::string& chat_id, const std::string&,
                                    const std::string& code, std::int64_t ttl_seconds) {
  outbound::HttpRequest request;
  // The Bot API expects the token inside the path, so this URL must stay out of logs and error
  // messages.
  request.url = api_base_ + "/bot" + bot_token_ + "/sendMessage";
  request.headers = {"Content-Type: application/json"};
  request.body = nlohmann::json{{"chat_id", chat_id},
                                {"text", "Your Pelko sign-in code: " + code + "\nIt expires in " +
                                             minutes_text(ttl_seconds) +
                                             ". If you did not try to sign in, "
                                             "change your password."}}
                     .dump();
  request.connect_timeout = std::chrono::seconds(5);
  request.total_timeout = std::chrono::seconds(15);
  request.max_body_bytes = 64 * 1024;  // a reply this big is not the API's
  auto reply = outbound::perform(request);
  if (!reply) {
    return fail("Telegram delivery failed: " + reply.error().message +
                (reply.error().detail.empty() ? "" : " (" + reply.error().detail + ")"));
  }
  // With exceptions off, a body that is not JSON gives a discarded value. is_object() is false for
  // it, so it ends in the refusal below.
  const auto answer = nlohmann::json::parse(reply->body, nullptr, false);
  // Both the HTTP status and the `ok` field must agree. contains() has to come before the index,
  // because reading a missing key of a const object is undefined.
  const bool ok =
      reply->status == 200 && answer.is_object() && answer.contains("ok") && answer["ok"] == true;
  if (!ok) {
    std::string detail = "HTTP " + std::to_string(reply->status);
    if (answer.is_object() && answer.contains("description") && answer["description"].is_string()) {
      detail += ": " + answer["description"].get<std::string>().substr(0, 200);
    }
    return fail("Telegram delivery refused (" + detail + ")");
  }
  return {};
}

// Appends one line per code, the address, a space and the code; the chat id and the lifetime are
// not recorded.
Status CodeSinkDelivery::deliver(const std::string&, const std::string& email,
                                 const std::string& code, std::int64_t) {
  return append_private_file(file_, email + " " + code + "\n");
}

Status AnyCodeDelivery::deliver(const std::string& chat_id, const std::string& email,
                                const std::string& code, std::int64_t ttl_seconds) {
  // Without this check an empty list would fail below with an empty message.
  if (channels_.empty()) return fail("no second-factor delivery is configured");
  std::string errors;
  bool delivered = false;
  // Does not stop at the first success: every channel is given the code. Errors are joined with ";
  // " and dropped if at least one channel delivered.
  for (auto& channel : channels_) {
    if (auto ok = channel->deliver(chat_id, email, code, ttl_seconds); ok) {
      delivered = true;
    } else {
      errors += (errors.empty() ? "" : "; ") + ok.error();
    }
  }
  if (!delivered) return fail(errors);
  return {};
}

}  // namespace pelko

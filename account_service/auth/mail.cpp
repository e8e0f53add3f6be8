/*
 * Formats a message as mail text and hands it to a configured command, or appends it to an outbox
 * file when the command is empty. Formatting comes first for both routes, so a refused header or
 * invalid UTF-8 stops the send before a process starts or a file is touched. The command route
 * counts as success only if the whole message was written and the process exited with 0.
 */
#include "auth/mail.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <thread>

#include "auth/code_delivery.hpp"
#include "auth/crypto.hpp"
#include "util/utc_time.hpp"

extern char** environ;

namespace pelko {

namespace {

bool safe_header_value(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

bool plain_ascii(std::string_view text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

std::string rfc5322_date(std::int64_t unix_time) {
  return pelko::text::utc_date(unix_time * 1000, pelko::text::kRfc5322);
}

// Drops each CR and puts one before each LF, so "a\nb" and "a\r\nb" both become "a\r\nb"; a lone
// CR disappears.
std::string with_crlf(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Starts the command, writes the message into its standard input, closes the pipe and polls for
// the exit. The first word must be a path, as posix_spawn does not search PATH.
Status run_mail_command(const MailSettings& settings, const std::string& text) {
  int input[2];
  // Close-on-exec keeps the child from inheriting the write end; otherwise it would hold its own
  // input open and wait forever for end of file. The dup2 copy on standard input does not carry
  // the flag.
  if (pipe2(input, O_CLOEXEC) != 0)
    return fail(std::string("mail command: ") + std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const auto& word : settings.command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);
  if (spawned != 0) {
    ::close(input[1]);
    return fail("mail command " + settings.command.front() +
                " could not start: " + std::strerror(spawned));
  }
  // A command that stops reading must not kill the service with SIGPIPE:
  // block it in this thread while writing and take any pending one away.
  sigset_t pipe_signal, saved;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  // Blocked only after the spawn, because a child inherits the signal mask.
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &saved);
  std::size_t written = 0;
  while (written < text.size()) {
    const auto n = ::write(input[1], text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  timespec no_wait{0, 0};
  while (sigtimedwait(&pipe_signal, nullptr, &no_wait) > 0) {
  }
  // The pending signal must be consumed before the old mask returns, or it would be delivered
  // here.
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  ::close(input[1]);

  const auto deadline = std::chrono::steady_clock::now() + settings.command_timeout;
  int status = 0;
  while (true) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR)
      return fail(std::string("mail command: ") + std::strerror(errno));
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      // Reaps the killed process so that it does not stay a zombie.
      waitpid(pid, &status, 0);
      return fail("mail command did not finish in time");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Tested before the exit status: a command that quits early with status 0 still counts as
  // failed.
  if (written < text.size()) return fail("mail command stopped reading the message");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    // Death by a signal is reported as 128 plus its number, so SIGKILL (9) shows as 137.
    return fail("mail command failed with status " +
                std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)));
  }
  return {};
}

}  // namespace

Result<std::string> format_mail(const MailMessage& message, const std::string& from,
                                std::int64_t unix_time) {
  if (!safe_header_value(message.to) || !safe_header_value(from) ||
      !safe_header_value(message.subject)) {
    return fail("mail header values must not contain line breaks or control characters");
  }
  if (!valid_utf8(message.subject) || !valid_utf8(message.body)) {
    return fail("mail text must be UTF-8");
  }
  // A non-ASCII subject becomes an encoded word: "é" is C3 A9, base64url "w6k", padded to "w6k=",
  // giving "=?UTF-8?B?w6k=?=".
  const std::string subject = plain_ascii(message.subject) ? message.subject : "=?UTF-8?B?" + [&] {
    // RFC 2047 wants standard base64.
    auto b = base64url_encode(message.subject);
    for (char& c : b) c = c == '-' ? '+' : c == '_' ? '/' : c;
    while (b.size() % 4 != 0) b += '=';
    return b;
  }() + "?=";
  std::string text;
  text += "From: " + from + "\r\n";
  text += "To: " + message.to + "\r\n";
  text += "Subject: " + subject + "\r\n";
  text += "Date: " + rfc5322_date(unix_time) + "\r\n";
  text += "MIME-Version: 1.0\r\n";
  text += "Content-Type: text/plain; charset=utf-8\r\n";
  text += "Content-Transfer-Encoding: 8bit\r\n";
  text += "\r\n";
  text += with_crlf(message.body);
  if (!text.ends_with("\r\n")) text += "\r\n";
  return text;
}

Status send_mail(const MailSettings& settings, const MailMessage& message) {
  const auto now = static_cast<std::int64_t>(std::time(nullptr));
  auto text = format_mail(message, settings.from, now);
  if (!text) return fail(text.error());
  if (!settings.command.empty()) return run_mail_command(settings, *text);
  // mbox form, so that the admin's mail reader can open the outbox.
  std::string entry =
      "From pelko " + pelko::text::utc_date(now * 1000, pelko::text::kMboxFrom) + "\n";
  std::string body;
  std::size_t start = 0;
  // Turns CRLF lines into LF lines. A line starting with "From " gets a ">" because mbox readers
  // take it for the start of the next message; the "From:" header is unaffected, having a colon
  // there. The empty line added at the end separates entries.
  while (start < text->size()) {
    auto end = text->find("\r\n", start);
    if (end == std::string::npos) end = text->size();
    std::string line = text->substr(start, end - start);
    if (line.starts_with("From ")) line.insert(0, ">");
    body += line + "\n";
    start = end + 2;
  }
  return append_private_file(settings.outbox, entry + body + "\n");
}

}  // namespace pelko

#pragma once
// Outgoing mail (password reset links). Either a configured mail command,
// run directly (argv form, no shell) with the message on standard input, or,
// without one, an outbox file in the data folder (mode 0600) for the admin.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "pelko/result.hpp"

namespace pelko {

struct MailMessage {
  std::string to;
  std::string subject;
  std::string body;  // plain UTF-8 text
};

struct MailSettings {
  std::vector<std::string> command;  // e.g. {"/usr/sbin/sendmail", "-t", "-i"}; empty: outbox
  std::string from;
  std::filesystem::path outbox;
  std::chrono::seconds command_timeout{30};
};

// The RFC 5322 text: headers (Subject encoded when not ASCII) and body.
// Fails for an address or subject that could inject header lines.
Result<std::string> format_mail(const MailMessage& message, const std::string& from,
                                std::int64_t unix_time);

Status send_mail(const MailSettings& settings, const MailMessage& message);

}  // namespace pelko

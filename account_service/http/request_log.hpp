#pragma once
// One line per request: time, method, path, status, duration. Never the query
// string, headers or bodies: those carry tokens, codes and passwords.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pelko {

using LogSink = std::function<void(const std::string& line)>;

// Writes to standard error, one line at a time across threads.
LogSink stderr_log_sink();

std::string request_log_line(std::string_view method, std::string_view path, int status,
                             std::optional<std::chrono::microseconds> duration);

// Control characters and non-ASCII bytes escaped, so one request is one line.
std::string printable(std::string_view text, std::size_t max_length = 300);

}  // namespace pelko

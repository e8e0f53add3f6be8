/*
 * Builds the text of one request log line and supplies a sink that writes lines to standard error.
 * The line builder passes method and path through the escaping function, then appends status and
 * duration; writing is left to the holder of a sink.
 */
#include "http/request_log.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "store/time.hpp"

namespace pelko {

LogSink stderr_log_sink() {
  return [](const std::string& line) {
    // Static, so copies of the sink share one lock.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
  };
}

std::string printable(std::string_view text, std::size_t max_length) {
  // The backslash is escaped as well, so "\x0a" in the output stands for an escaped byte and not
  // for those four characters in the input.
  if (text.size() <= max_length && std::ranges::all_of(text, [](unsigned char c) {
        return c >= 0x20 && c < 0x7f && c != '\\';
      })) {
    return std::string(text);
  }
  std::string out;
  for (unsigned char c : text) {
    // Checked before each byte, so a last escape can end three characters past the limit, and the
    // dots come on top.
    if (out.size() >= max_length) {
      out += "...";
      break;
    }
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    }
  }
  return out;
}

namespace {

// The time of day changes once a second, not once a request.
const std::string& current_iso_utc() {
  thread_local std::int64_t second = -1;
  thread_local std::string text;
  const auto now = unix_now();
  if (now != second) {
    second = now;
    text = iso_utc(now);
  }
  return text;
}

}  // namespace

std::string request_log_line(std::string_view method, std::string_view path, int status,
                             std::optional<std::chrono::microseconds> duration) {
  std::string line;
  line.reserve(64 + path.size());
  line += current_iso_utc();
  line += ' ';
  line += printable(method, 16);
  line += ' ';
  line += printable(path.empty() ? "-" : path);
  line += ' ';
  line += std::to_string(status);
  // Rounds to the nearest tenth: 1250 microseconds give (1250 + 50) / 100 = 13, written as
  // "1.3ms". A negative duration counts as zero.
  if (duration) {
    // Milliseconds with one decimal, in integers: a float through printf
    // costs more than the rest of the line.
    const auto tenths = (std::max<std::int64_t>(0, duration->count()) + 50) / 100;
    line += ' ';
    line += std::to_string(tenths / 10);
    line += '.';
    line += static_cast<char>('0' + tenths % 10);
    line += "ms";
  }
  return line;
}

}  // namespace pelko

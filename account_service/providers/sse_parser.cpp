/*
 * Splits a byte stream into lines and gathers their fields into events, keeping partial lines and
 * events in the parser between calls to feed.
 */
#include "providers/sse_parser.hpp"

namespace pelko::providers {

bool SseParser::feed(std::string_view bytes, const OnEvent& on_event) {
  if (overflow_) return false;
  for (const char c : bytes) {
    // A CR has already ended the line, so the LF of a CRLF pair must not count as a second, blank
    // line.
    if (after_cr_) {
      after_cr_ = false;
      if (c == '\n') continue;
    }
    if (c == '\r' || c == '\n') {
      after_cr_ = c == '\r';
      line_done(on_event);
      continue;
    }
    if (line_.size() >= max_line_) {
      overflow_ = true;
      return false;
    }
    line_ += c;
  }
  return true;
}

void SseParser::line_done(const OnEvent& on_event) {
  if (line_.empty()) {
    // Two lines "data: a" and "data: b" arrive here as "a\nb"; an event name without data
    // dispatches nothing.
    if (has_data_) on_event({event_.empty() ? "message" : event_, std::move(data_)});
    event_.clear();
    data_.clear();
    has_data_ = false;
    return;
  }
  std::string_view line = line_;
  if (line.front() != ':') {
    const auto colon = line.find(':');
    const auto field = line.substr(0, colon);
    std::string_view value;
    if (colon != std::string_view::npos) {
      value = line.substr(colon + 1);
      if (value.starts_with(' ')) value.remove_prefix(1);
    }
    if (field == "data") {
      if (has_data_) data_ += '\n';
      data_ += value;
      has_data_ = true;
    } else if (field == "event") {
      event_ = value;
    }
  }
  line_.clear();
}

}  // namespace pelko::providers

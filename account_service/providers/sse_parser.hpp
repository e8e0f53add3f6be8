#pragma once
// Server-sent events read incrementally: bytes go in as the network hands
// them over (split anywhere, also inside a line ending or a UTF-8 sequence)
// and whole events come out. Lines end in CRLF, LF or CR; "data" lines join
// with "\n"; comments and unknown fields are skipped; an event is
// dispatched at its blank line, never at the end of the stream.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace pelko::providers {

struct SseEvent {
  std::string event;  // "message" unless the stream named another
  std::string data;
};

class SseParser {
 public:
  using OnEvent = std::function<void(SseEvent&&)>;
  explicit SseParser(std::size_t max_line_bytes = 1024 * 1024) : max_line_(max_line_bytes) {}

  // False once a line ran past the limit; nothing more is read after that.
  bool feed(std::string_view bytes, const OnEvent& on_event);

 private:
  void line_done(const OnEvent& on_event);

  std::size_t max_line_;
  std::string line_;
  bool after_cr_ = false;  // a CR ended the last line: a following LF belongs to it
  bool overflow_ = false;
  std::string event_;
  std::string data_;
  bool has_data_ = false;
};

}  // namespace pelko::providers

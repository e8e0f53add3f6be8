// Streams read incrementally: each stream is fed whole, byte by byte and
// split at every position (and at every pair of positions), and must read
// the same each way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "providers/chat_stream.hpp"
#include "providers/sse_parser.hpp"

namespace pelko::providers {
namespace {

// Every way to cut `text` into one, two or three pieces, and into single bytes.
std::vector<std::vector<std::string>> splits_of(const std::string& text) {
  std::vector<std::vector<std::string>> all{{text}};
  // The cut runs from 0 up to and including the size, so some splits begin or end with an empty
  // piece. Readers must accept an empty feed without changing their result.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    all.push_back({text.substr(0, i), text.substr(i)});
    // The second cut starts at the first, giving an empty middle piece, and then moves in steps of
    // seven: for 10 bytes and i = 2 it falls at 2 and 9. The step keeps the number of splits near
    // n*n/14, which matters because each stream is read again for each split.
    for (std::size_t j = i; j <= text.size(); j += 7)
      all.push_back({text.substr(0, i), text.substr(i, j - i), text.substr(j)});
  }
  std::vector<std::string> bytes;
  // Single bytes also cut through the middle of UTF-8 sequences and CRLF pairs, so a reader has to
  // carry both over from one feed to the next.
  for (char c : text) bytes.emplace_back(1, c);
  all.push_back(bytes);
  return all;
}

// Gives the piece sizes only, such as "[3][0][9]", which is enough to rebuild the failing split
// from the case's stream.
std::string printable(const std::vector<std::string>& pieces) {
  std::string out;
  for (const auto& p : pieces) out += "[" + std::to_string(p.size()) + "]";
  return out;
}

TEST(SseParser, ReadsTheSameEventsHoweverTheBytesAreSplit) {
  struct Case {
    std::string name;
    std::string stream;
    std::vector<std::pair<std::string, std::string>> events;  // event, data
  };
  // An event without an "event:" field is named "message", and a comment gives no event even with
  // a blank line after it. One space after the colon is dropped, so "data:b" gives "b" while
  // "data:  second" keeps its second space. The last event of the final case has no blank line to
  // end it and must not be reported.
  const std::vector<Case> cases = {
      {"LF lines, comment, two events in one read",
       ": keep-alive\n\ndata: one\n\ndata: two\n\n",
       {{"message", "one"}, {"message", "two"}}},
      {"CRLF and bare CR line ends",
       "data: a\r\n\r\ndata:b\r\rdata: c\r\n\r\n",
       {{"message", "a"}, {"message", "b"}, {"message", "c"}}},
      {"multi-line data, named event, unknown field",
       "event: error\nid: 7\ndata: first\ndata:  second\n\n",
       {{"error", "first\n second"}}},
      {"UTF-8 content and an unfinished last event",
       "data: {\"t\":\"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 "
       "\xF0\x9F\x98\x94\"}\n\ndata: cut",
       {{"message",
         "{\"t\":\"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xF0\x9F\x98\x94\"}"}}},
  };
  for (const auto& c : cases) {
    for (const auto& pieces : splits_of(c.stream)) {
      // The parser keeps unfinished lines and events between feeds, so each split needs a fresh
      // one.
      SseParser parser;
      std::vector<std::pair<std::string, std::string>> seen;
      for (const auto& piece : pieces)
        ASSERT_TRUE(parser.feed(piece, [&](SseEvent&& e) { seen.emplace_back(e.event, e.data); }));
      ASSERT_EQ(seen, c.events) << c.name << " split " << printable(pieces);
    }
  }
}

TEST(SseParser, StopsAtALineOverTheLimit) {
  // The limit is 16 bytes a line, and "data: short" takes 11.
  SseParser parser(16);
  int events = 0;
  EXPECT_TRUE(parser.feed("data: short\n\n", [&](SseEvent&&) { ++events; }));
  // These 38 bytes hold no line end. The limit therefore has to apply to a line still being
  // collected, not just to a finished one.
  EXPECT_FALSE(parser.feed("data: " + std::string(32, 'x'), [&](SseEvent&&) { ++events; }));
  // Once over the limit the parser stays refused: the well-formed event in this feed is not
  // reported, and the count stays at 1.
  EXPECT_FALSE(parser.feed("\n\ndata: more\n\n", [&](SseEvent&&) { ++events; }));
  EXPECT_EQ(events, 1);
}

std::string chunk(const std::string& content) {
  return "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"" + content + "\"}}]}\n\n";
}

TEST(ChatStream, ReadsDeltasUsageDoneAndErrorsHoweverSplit) {
  struct Case {
    std::string name;
    std::string stream;
    std::string text;
    bool done;
    std::string error_part;  // empty: no error
    std::int64_t completion_tokens = 0;
  };
  // A delta with a role and no content must add nothing to the text.
  const std::string role =
      "data: {\"choices\":[{\"index\":0,\"delta\":{\"role\":\"assistant\"}}]}\n\n";
  // The choices list is empty here, so a reader must not count on a first choice being present.
  const std::string usage =
      "data: {\"choices\":[],\"usage\":{\"prompt_tokens\":3,\"completion_tokens\":4}}\n\n";
  // An answer cut short has neither done nor an error, which is how a caller tells it from a
  // complete one. Text read before an error is kept, and chunks after it are not added.
  const std::vector<Case> cases = {
      {"whole answer with a final usage chunk",
       role + chunk("Hel") + chunk("lo, \\u00e9") + chunk(" \xE2\x9C\x93") + usage +
           "data: [DONE]\n\n",
       "Hello, \xC3\xA9 \xE2\x9C\x93", true, "", 4},
      {"ends without [DONE]", chunk("part") + chunk("ial"), "partial", false, ""},
      {"error event mid-stream",
       chunk("Half ") + "data: {\"error\":{\"message\":\"model overloaded\"}}\n\n" + chunk("never"),
       "Half ", false, "model overloaded"},
      {"unreadable chunk", chunk("ok") + "data: {not json\n\n", "ok", false, "not valid JSON"},
      {"bytes after [DONE] are ignored", chunk("end") + "data: [DONE]\n\ndata: {oops\n\n", "end",
       true, ""},
  };
  for (const auto& c : cases) {
    for (const auto& pieces : splits_of(c.stream)) {
      ChatStream stream;
      std::string deltas;
      for (const auto& piece : pieces) {
        // feed() can return false before the pieces run out, and reading stops there. The checks
        // below then look at what the stream has kept, which must not depend on where the cuts
        // fell.
        if (!stream.feed(piece, [&](std::string_view d) { deltas += d; })) break;
      }
      const auto where = c.name + " split " + printable(pieces);
      ASSERT_EQ(stream.text(), c.text) << where;
      // The joined callbacks must equal text(), so no delta may be lost, held back or delivered
      // twice.
      ASSERT_EQ(deltas, c.text) << where;
      ASSERT_EQ(stream.done(), c.done) << where;
      ASSERT_EQ(stream.completion_tokens(), c.completion_tokens) << where;
      if (c.error_part.empty()) {
        // The streamed message is evaluated only when the assertion fails, that is, when there is
        // an error to dereference.
        ASSERT_FALSE(stream.error()) << where << ": " << *stream.error();
      } else {
        ASSERT_TRUE(stream.error()) << where;
        ASSERT_NE(stream.error()->find(c.error_part), std::string::npos) << *stream.error();
      }
    }
  }
}

}  // namespace
}  // namespace pelko::providers

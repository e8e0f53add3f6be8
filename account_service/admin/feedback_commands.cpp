/*
 * Lists users' feedback and sends replies to it from the command line. Both commands take the
 * config because they open their own stores on the configured database: listing needs the files
 * store, replying also the conversation store. A reply is read to the end of the input and checked
 * for length before either store is opened, and support::reply_to_feedback then does the writing.
 */
#include "admin/feedback_commands.hpp"

#include <charconv>
#include <iostream>
#include <iterator>

#include "conversation/chat_json.hpp"
#include "conversation/sqlite_conversation_store.hpp"
#include "feedback/support_thread.hpp"
#include "store/files_store.hpp"
#include "store/time.hpp"

namespace pelko {

namespace {

// Counted in bytes; the error message in reply_feedback_command repeats the number.
constexpr std::size_t kMaxReply = 20'000;

// Tabs and line breaks in user text would break the table's columns.
std::string one_line(std::string_view text, std::size_t max) {
  std::string out;
  for (char c : text) {
    // Tested before a byte is added, so a text of exactly `max` bytes stays whole. With a limit of
    // 200, a text of 201 bytes becomes 200 bytes and "...".
    if (out.size() >= max) {
      out += "...";
      break;
    }
    out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? ' ' : c;
  }
  return out;
}

}  // namespace

Status list_feedback_command(const CommandLine&, const Config& config, AdminIo& io) {
  auto files = FilesStore::open(config.database.string());
  if (!files) return fail(files.error());
  auto items = (*files)->list_feedback(false);
  if (!items) return fail(items.error());
  io.out << "id\tuser\tcreated\treplied\tfeedback\n";
  for (const auto& f : *items) {
    io.out << f.id << "\t" << f.user_email << "\t" << iso_utc(f.created_at) << "\t"
           << (f.replied_at ? iso_utc(*f.replied_at) : std::string("-")) << "\t"
           << one_line(f.text, 200) << "\n";
  }
  return {};
}

Status reply_feedback_command(const CommandLine& cmd, const Config& config, AdminIo& io) {
  const auto text = cmd.get("id");
  std::int64_t id = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (ec != std::errc() || ptr != text.data() + text.size() || id <= 0) {
    return fail("--id must be a feedback id (a positive whole number)");
  }
  if (io.terminal) io.err << "Reply (end with Ctrl-D on an empty line):\n";
  std::string reply;
  char buffer[4096];
  // The last, partly filled block makes read() fail, so gcount() decides whether bytes arrived:
  // 5000 bytes come as 4096 and then 904, and the next call yields 0 and ends the loop.
  while (io.in.read(buffer, sizeof buffer) || io.in.gcount() > 0) {
    reply.append(buffer, static_cast<std::size_t>(io.in.gcount()));
    // Checked after each block, so endless input is stopped at most one block past the limit.
    if (reply.size() > kMaxReply) return fail("the reply must have at most 20000 bytes");
  }
  auto files = FilesStore::open(config.database.string());
  if (!files) return fail(files.error());
  auto chats = chat::SqliteConversationStore::open(config.database.string());
  if (!chats) return fail(chats.error());
  auto sent = support::reply_to_feedback(**files, **chats, id, reply, chat::now_ms());
  if (!sent) return fail(sent.error());
  io.out << "Replied to feedback " << id << " in support conversation " << sent->conversation_id
         << "\n";
  return {};
}

}  // namespace pelko

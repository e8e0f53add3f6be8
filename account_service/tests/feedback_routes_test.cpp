// Feedback with its support thread and the admin's reply, and invitations,
// over real HTTP on loopback.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "admin/admin.hpp"
#include "chat_fixture.hpp"

namespace pelko::test {
namespace {

using nlohmann::json;

// A file that cannot be opened reads as an empty string, so a missing outbox shows up as a failed
// search for the expected text.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// What one admin command left behind: its exit status, 0 for success in these tests, and its two
// output streams.
struct AdminRun {
  int status = 0;
  std::string out;
  std::string err;
};

// Runs an admin command inside the test process. The config it writes names the data directory and
// database of the running service, so the command works on the same feedback that was sent over
// HTTP. `input` takes the place of standard input, from which reply-feedback gets its text.
AdminRun admin(ChatFixture& f, const std::vector<std::string>& args,
               const std::string& input = {}) {
  const auto config_file = f.service().config().data_dir / "admin-config.json";
  // The temporary stream is destroyed at the end of this statement, so the file is complete and
  // closed before run_admin() is given its path.
  std::ofstream(config_file) << json{{"data_dir", f.service().config().data_dir.string()},
                                     {"database", f.service().config().database.string()}}
                                    .dump();
  std::vector<std::string> all = args;
  all.push_back("--config");
  all.push_back(config_file.string());
  std::istringstream in(input);
  std::ostringstream out, err;
  AdminRun run;
  run.status = run_admin(all, {in, out, err, false});
  run.out = out.str();
  run.err = err.str();
  return run;
}

// Finds the user's support thread by the ":pelko-support" part of its contact id, among the first
// 50 conversations of the history. Returns a null JSON value when there is none, which the tests
// use to check that a thread is absent.
json support_conversation(ChatFixture& f, const ChatUser& who) {
  auto history =
      f.call(who, "GET", "/api/pelko-api/chat-message/conversation/history?page=0&size=50");
  EXPECT_EQ(history.status, 200) << history.raw;
  for (const auto& c : history.body) {
    if (c["contactExternalId"].get<std::string>().find(":pelko-support") != std::string::npos)
      return c;
  }
  return nullptr;
}

// Follows one feedback through both sides: sent over HTTP, listed and answered by the admin
// commands, then read back from the user's chat history.
TEST(Feedback, OpensASupportThreadWhereTheAdminReplyArrives) {
  ChatFixture f(19060, 19069);
  auto sent = f.call(f.ada(), "POST", "/api/pelko-api/feedback",
                     {{"feedback", "  The ring is too small.  "},
                      {"organizationId", f.ada().project},
                      {"language", "en"},
                      {"pageUrl", "pelko://localhost/"},
                      {"source", "pelko-command"}});
  ASSERT_EQ(sent.status, 200) << sent.raw;
  // The ids have to be JSON numbers; the same digits sent as a string would fail here.
  for (const char* field :
       {"supportConversationId", "supportGroupId", "supportContactId", "supportMessageId"}) {
    EXPECT_TRUE(sent.body[field].is_number_integer()) << field;
  }
  EXPECT_FALSE(sent.body["supportConversationName"].get<std::string>().empty());
  // This id ties the HTTP answer to the admin side, where reply-feedback takes it as --id.
  const auto feedback_id = sent.body["feedbackId"].get<std::int64_t>();

  auto listed = admin(f, {"list-feedback"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.out.find("The ring is too small."), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("ada@example.org"), std::string::npos);

  auto replied = admin(f, {"reply-feedback", "--id", std::to_string(feedback_id)},
                       "Thanks, fixed in the next build.\n");
  ASSERT_EQ(replied.status, 0) << replied.err;

  const auto thread = support_conversation(f, f.ada());
  ASSERT_TRUE(thread.is_object());
  EXPECT_EQ(thread["conversationId"], sent.body["supportConversationId"]);
  // Two messages but one unread: the user's own feedback does not count, only the reply does.
  EXPECT_EQ(thread["unreadCount"], 1);
  const auto& messages = thread["messages"];
  ASSERT_EQ(messages.size(), 2u);
  // The spaces sent around the text are gone, as is the newline that ended the admin's input.
  EXPECT_EQ(messages[0]["text"], "The ring is too small.");
  // senderId tells the two sides apart: the user's feedback carries the support contact's id, the
  // reply carries null.
  EXPECT_EQ(messages[0]["senderId"], sent.body["supportContactId"]);
  EXPECT_TRUE(messages[0]["sourceUrl"].get<std::string>().starts_with("pelko-feedback:"));
  EXPECT_EQ(messages[1]["text"], "Thanks, fixed in the next build.");
  EXPECT_TRUE(messages[1]["senderId"].is_null());

  // The reply is Ada's alone.
  EXPECT_TRUE(support_conversation(f, f.bob()).is_null());
}

// Covers the three refusals: blank feedback over HTTP, a reply to an unknown id, and a blank reply
// to feedback that does exist.
TEST(Feedback, RefusesEmptyTextAndBadReplies) {
  ChatFixture f(19060, 19069);
  auto empty = f.call(f.ada(), "POST", "/api/pelko-api/feedback", {{"feedback", "   "}});
  EXPECT_EQ(empty.status, 400);
  EXPECT_EQ(empty.body["error"]["code"], "invalid_request");

  auto unknown = admin(f, {"reply-feedback", "--id", "999"}, "hello");
  EXPECT_EQ(unknown.status, 1);
  auto sent = f.call(f.ada(), "POST", "/api/pelko-api/feedback", {{"feedback", "ok"}});
  ASSERT_EQ(sent.status, 200) << sent.raw;
  // The id is valid this time, so the whitespace-only text is what makes the command fail.
  auto blank = admin(
      f, {"reply-feedback", "--id", std::to_string(sent.body["feedbackId"].get<int>())}, " \n");
  EXPECT_EQ(blank.status, 1);
  // Only the feedback itself is in the thread, so the refused reply left no message. If the thread
  // were missing, indexing the null result would give a size of 0 and fail the check without
  // throwing.
  EXPECT_EQ(support_conversation(f, f.ada())["messages"].size(), 1u);
}

// Deleting the thread hides it from the user's history but does not cut off the feedback: a later
// reply must make the thread visible again.
TEST(Feedback, AReplyBringsBackAThreadTheUserDeleted) {
  ChatFixture f(19060, 19069);
  auto sent =
      f.call(f.ada(), "POST", "/api/pelko-api/feedback", {{"feedback", "Dark mode please"}});
  ASSERT_EQ(sent.status, 200) << sent.raw;
  const auto conversation = std::to_string(sent.body["supportConversationId"].get<std::int64_t>());
  const auto group = std::to_string(sent.body["supportGroupId"].get<std::int64_t>());
  auto deleted =
      f.call(f.ada(), "DELETE",
             "/api/pelko-api/chat-message/conversation/" + conversation + "/group/" + group);
  ASSERT_EQ(deleted.status, 204) << deleted.raw;
  // Without this check the test could pass on a thread that was never removed.
  ASSERT_TRUE(support_conversation(f, f.ada()).is_null());

  auto replied = admin(
      f, {"reply-feedback", "--id", std::to_string(sent.body["feedbackId"].get<int>())}, "On it.");
  ASSERT_EQ(replied.status, 0) << replied.err;
  const auto thread = support_conversation(f, f.ada());
  ASSERT_TRUE(thread.is_object());
  // Looks only at the newest message, so the test does not settle whether the earlier ones come
  // back too.
  EXPECT_EQ(thread["messages"].back()["text"], "On it.");
}

TEST(Invitations, AreMailedToTheOutboxAndOnlyForOwnProjects) {
  // A cap of two lets the test reach the limit with a handful of requests.
  ChatFixture f(19070, 19079, [](Config& c) { c.invitations_per_hour = 2; });
  const auto outbox = f.service().config().data_dir / "outbox.mbox";
  auto sent = f.call(f.ada(), "POST", "/api/pelko-api/users/-/invite",
                     {{"projectId", f.ada().project}, {"login", "carol@example.com"}});
  ASSERT_EQ(sent.status, 200) << sent.raw;
  EXPECT_EQ(sent.body["message"], "Invitation sent to carol@example.com");
  // Kept as a snapshot: after the refused invitations the outbox must still equal it byte for
  // byte.
  const auto mail = read_text(outbox);
  EXPECT_NE(mail.find("To: carol@example.com"), std::string::npos) << mail;
  EXPECT_NE(mail.find("Ada"), std::string::npos);
  // Masked to the nine permission bits and compared whole, so any group or other access fails, not
  // just a missing owner bit.
  EXPECT_EQ(std::filesystem::status(outbox).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  struct Case {
    const char* label;
    json body;
    int status;
  };
  // Each row breaks one rule and leaves the rest of the request valid. In the header injection
  // row, the line break in the address would start a new Bcc header if it reached the mail
  // unchanged.
  const std::vector<Case> cases = {
      {"another user's project",
       {{"projectId", f.bob().project}, {"login", "dan@example.com"}},
       404},
      {"no final label", {{"projectId", f.ada().project}, {"login", "dan@example"}}, 400},
      {"header injection",
       {{"projectId", f.ada().project}, {"login", "dan@example.com\r\nBcc: x@y.zz"}},
       400},
      {"missing project", {{"login", "dan@example.com"}}, 400},
  };
  for (const auto& c : cases) {
    auto answer = f.call(f.ada(), "POST", "/api/pelko-api/users/-/invite", c.body);
    EXPECT_EQ(answer.status, c.status) << c.label << ": " << answer.raw;
  }
  EXPECT_EQ(read_text(outbox), mail) << "a refused invitation sent mail";

  // The hourly cap stops bulk mail.
  auto second =
      f.call(f.ada(), "POST", "/api/pelko-api/users/-/invite",
             {{"projectId", std::to_string(f.ada().project)}, {"login", "erin@example.com"}});
  // This request sends projectId as a string where the first sent a number; both forms are
  // accepted.
  EXPECT_EQ(second.status, 200) << second.raw;
  auto third = f.call(f.ada(), "POST", "/api/pelko-api/users/-/invite",
                      {{"projectId", f.ada().project}, {"login", "frank@example.com"}});
  // Only accepted invitations use up the cap: carol is the first, the four refusals count for
  // nothing, erin is the second, and frank goes over it.
  EXPECT_EQ(third.status, 429) << third.raw;
}

}  // namespace
}  // namespace pelko::test

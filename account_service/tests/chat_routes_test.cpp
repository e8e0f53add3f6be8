// Completions recorded into the bound conversation, request-id idempotence,
// the chat-message store (ownership, paging, read marks, hiding), Auto
// routing headers and the credits quota, all over real HTTP with the
// offline responder.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "chat_fixture.hpp"
#include "providers/offline_responder.hpp"

namespace pelko {
namespace {

using nlohmann::json;
using test::ChatFixture;

// Each test builds its own fixture, and the twenty ports let one move on when a port is still
// held.
constexpr int kFirstPort = 19000;
constexpr int kLastPort = 19019;

std::string label() { return std::string(providers::kOfflineLabel); }

// Asks for the user's own history, since a foreign adminUserId is refused. The function returns a
// value, so it can only use EXPECT; the ASSERT macros need a void function.
json history(ChatFixture& f, const test::ChatUser& who, int page = 0, int size = 50) {
  auto res = f.call(who, "GET",
                    "/api/pelko-api/chat-message/conversation/history?adminUserId=" +
                        std::to_string(who.user.id) + "&page=" + std::to_string(page) +
                        "&size=" + std::to_string(size));
  EXPECT_EQ(res.status, 200) << res.raw;
  return res.body;
}

TEST(ChatCompletions, ExchangeIsRecordedIntoTheBoundConversation) {
  ChatFixture f(kFirstPort, kLastPort);
  // Binding first gives the exchange a conversation to be recorded into, and its id is what the
  // answer and the history are compared with.
  const auto conversation = f.bind_thread(f.ada(), "k1", "Coder");
  const auto coder = f.agent_id(f.ada(), "Coder");

  auto res = f.complete(f.ada(), coder, "k1", "Hello there", "req-1");
  ASSERT_EQ(res.status, 200) << res.raw;
  const auto answer = res.body["choices"][0]["message"]["content"].get<std::string>();
  // The offline reply opens with the label and names the agent, so this shows both which responder
  // answered and that the agentId in the query took effect.
  EXPECT_TRUE(answer.starts_with(label())) << answer;
  EXPECT_NE(answer.find("Coder"), std::string::npos);
  EXPECT_EQ(res.body["creditsCharged"], 1);
  EXPECT_EQ(res.body["conversationId"], conversation["id"]);

  const auto list = history(f, f.ada());
  ASSERT_EQ(list.size(), 1u);
  const auto& entry = list[0];
  EXPECT_EQ(entry["conversationId"], conversation["id"]);
  EXPECT_EQ(entry["contactExternalId"],
            "admin_id:" + std::to_string(f.ada().user.id) + ":thread:k1");
  // Two messages are stored but only the reply counts as unread; the user's own question does not.
  EXPECT_EQ(entry["unreadCount"], 1);
  ASSERT_EQ(entry["messages"].size(), 2u);
  const auto& question = entry["messages"][0];
  const auto& reply = entry["messages"][1];
  EXPECT_EQ(question["text"], "Hello there");
  // The sender tells the two sides apart: a question carries the contact's id, while the reply
  // below has a null sender and names its agent in agentId.
  EXPECT_EQ(question["senderId"], entry["contactId"]);
  EXPECT_EQ(question["requestId"], "req-1");
  EXPECT_EQ(reply["text"], answer);
  EXPECT_TRUE(reply["senderId"].is_null());
  EXPECT_EQ(reply["requestId"], "req-1");
  EXPECT_EQ(reply["agentId"], coder);
  EXPECT_EQ(reply["creditsCharged"], 1);

  // Read marks clear the unread count; message credits are keyed by request id.
  const std::string base = "/api/pelko-api/chat-message/conversation/" + conversation["id"].dump();
  // The ids are JSON numbers, so dump() gives bare digits that fit into a path without quotes.
  EXPECT_EQ(
      f.call(f.ada(), "PUT", base + "/group/" + conversation["groupId"].dump() + "/read").status,
      200);
  EXPECT_EQ(history(f, f.ada())[0]["unreadCount"], 0);
  auto credits =
      f.call(f.ada(), "GET",
             "/api/pelko-api/billing/message-credits?conversationIds=" + conversation["id"].dump() +
                 ",999");
  ASSERT_EQ(credits.status, 200) << credits.raw;
  // There is one row for the exchange, not one per message, and the id 999 in the query adds no
  // row and causes no error. The extra parentheses keep the commas inside the braces from
  // splitting the macro's arguments.
  EXPECT_EQ(credits.body, (json::array({{{"conversationId", conversation["id"]},
                                         {"requestId", "req-1"},
                                         {"creditsCharged", 1}}})));

  auto usage = f.call(
      f.ada(), "GET",
      "/api/pelko-api/conversations/" + conversation["id"].dump() + "/context-usage?model=offline");
  ASSERT_EQ(usage.status, 200) << usage.raw;
  // Only the relations are checked, some tokens used and fewer than the maximum, so the test does
  // not depend on how tokens are counted.
  EXPECT_GT(usage.body["usedTokens"].get<int>(), 0);
  EXPECT_GT(usage.body["maxContextTokens"].get<int>(), usage.body["usedTokens"].get<int>());
}

// One request id with the same request must lead to one exchange and one charge, whether the
// repeats come after the first answer or race each other before any answer exists.
TEST(ChatCompletions, RepeatedRequestIdAnswersTheRecordedReplyOnce) {
  ChatFixture f(kFirstPort, kLastPort);
  const auto conversation = f.bind_thread(f.ada(), "k2", "Writer");
  const auto writer = f.agent_id(f.ada(), "Writer");

  auto first = f.complete(f.ada(), writer, "k2", "Translate this", "same-id");
  ASSERT_EQ(first.status, 200) << first.raw;
  // Sequential repeats and concurrent ones (a retry racing the original).
  std::vector<test::Answer> answers(6);
  // The vector of answers has its full size before the threads start, so each thread writes to its
  // own element and no element moves. The joins must come before the answers are read.
  std::vector<std::thread> threads;
  for (auto& answer : answers) {
    threads.emplace_back(
        [&] { answer = f.complete(f.ada(), writer, "k2", "Translate this", "same-id"); });
  }
  for (auto& t : threads) t.join();
  for (const auto& answer : answers) {
    ASSERT_EQ(answer.status, 200) << answer.raw;
    EXPECT_EQ(answer.body["choices"], first.body["choices"]);
    EXPECT_EQ(answer.body["creditsCharged"], first.body["creditsCharged"]);
  }
  // Seven requests went out under this id, yet only one question and one reply are stored.
  EXPECT_EQ(history(f, f.ada())[0]["messages"].size(), 2u);
  auto credits =
      f.call(f.ada(), "GET",
             "/api/pelko-api/billing/message-credits?conversationIds=" + conversation["id"].dump());
  EXPECT_EQ(credits.body.size(), 1u);

  // Two new requests with one id racing from the start still ask once.
  std::vector<test::Answer> racing(4);
  // The threads are already joined here; destroying a joinable std::thread would end the program.
  threads.clear();
  for (auto& answer : racing) {
    threads.emplace_back(
        [&] { answer = f.complete(f.ada(), writer, "k2", "Another one", "race-id"); });
  }
  for (auto& t : threads) t.join();
  // Nothing is stored under race-id when these threads start, so the requests that do not get to
  // ask first must still come back with 200.
  for (const auto& answer : racing) EXPECT_EQ(answer.status, 200) << answer.raw;
  // Two messages come from same-id and two from race-id, although four requests raced for the
  // latter.
  EXPECT_EQ(history(f, f.ada())[0]["messages"].size(), 4u);
}

// The client joins the parts of its request ids without a separator, so a
// question "0k" after one message and a question "k" after ten get one id.
TEST(ChatCompletions, CollidingRequestIdsForDifferentRequestsAreSeparateExchanges) {
  ChatFixture f(kFirstPort, kLastPort, [](Config& config) { config.monthly_credits = 10; });
  const auto conversation = f.bind_thread(f.ada(), "t");
  const auto coder = f.agent_id(f.ada(), "Coder");
  // Builds a body with the given number of earlier turns before the question. Roles alternate from
  // user, so ten turns end with the assistant, and a single one is a user turn directly before the
  // question.
  const auto request = [](int earlier, const std::string& question) {
    json messages = json::array();
    for (int i = 0; i < earlier; ++i)
      messages.push_back(
          {{"role", i % 2 ? "assistant" : "user"}, {"content", "turn " + std::to_string(i)}});
    messages.push_back({{"role", "user"}, {"content", question}});
    return json{
        {"model", "offline"}, {"messages", messages}, {"stream", false}, {"user", "thread:t"}};
  };
  const auto first_body = request(1, "0k");
  const auto second_body = request(10, "k");
  // Both requests lead to this id: "chat42t" + "1" + "0k" and "chat42t" + "10" + "k" are the same
  // string.
  const std::string id = "chat42t10k";

  const auto first = f.complete(f.ada(), coder, first_body, id);
  const auto second = f.complete(f.ada(), coder, second_body, id);
  for (const auto* answer : {&first, &second}) {
    ASSERT_EQ(answer->status, 200) << answer->raw;
    // The second request must not be taken for a repeat of the first, so the id alone cannot
    // decide what is a replay; the content of the request has to count as well.
    EXPECT_EQ(answer->body["replayed"], false);
    EXPECT_EQ(answer->body["creditsCharged"], 1);
  }
  // The replies have to differ, or the retries below could not show which stored reply they were
  // given.
  EXPECT_NE(first.body["choices"], second.body["choices"]);

  // A true retry of either answers its own stored reply without a charge.
  for (const auto& [body, original] :
       {std::pair{first_body, first}, std::pair{second_body, second}}) {
    // Both retries send the same id, so only the body can lead each to its own reply. The second
    // exchange is already stored when the first one is retried, so answering with the latest reply
    // for the id would fail here.
    const auto retry = f.complete(f.ada(), coder, body, id);
    ASSERT_EQ(retry.status, 200) << retry.raw;
    EXPECT_EQ(retry.body["replayed"], true);
    EXPECT_EQ(retry.body["choices"], original.body["choices"]);
  }
  // Four requests were sent and two were charged, one credit each.
  EXPECT_EQ(f.call(f.ada(), "GET", "/api/pelko-api/billing/credits").body["used"], 2);
  const auto messages = history(f, f.ada())[0]["messages"];
  // Two exchanges of two messages; the retries add none. Index 2 is therefore the second question
  // and index 3 its reply.
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[0]["text"], "0k");
  EXPECT_EQ(messages[2]["text"], "k");
  EXPECT_EQ(messages[3]["text"], second.body["choices"][0]["message"]["content"]);
  // Both rows belong to one conversation and carry the same request id, so they must not be merged
  // into one.
  EXPECT_EQ(
      f.call(f.ada(), "GET",
             "/api/pelko-api/billing/message-credits?conversationIds=" + conversation["id"].dump())
          .body.size(),
      2u);
}

// Bob tries Ada's ids on each kind of route. The expected answer is 404 and not a permission
// error, so a foreign id is reported as not found.
TEST(ChatMessageStore, AnotherUsersConversationIsNotFound) {
  ChatFixture f(kFirstPort, kLastPort);
  const auto conversation = f.bind_thread(f.ada(), "mine");
  const std::string id = conversation["id"].dump();
  const std::string group = conversation["groupId"].dump();
  const std::string base = "/api/pelko-api/chat-message/conversation/" + id;
  // The message has text and a request id, so the PUT is meant to fail on ownership and not on its
  // content.
  const json message = {{"text", "hi"}, {"senderId", nullptr}, {"requestId", "r"}};
  struct Case {
    std::string method, path;
    json body;
  };
  // The first four cases name Ada's conversation in the path. The last two hide the foreign id
  // elsewhere: her contact in the body, and her project and agent in the query, so those ids need
  // the ownership check too.
  for (const auto& c : std::vector<Case>{
           {"PUT", base + "/message", message},
           {"PUT", base + "/group/" + group + "/read", nullptr},
           {"DELETE", base + "/group/" + group, nullptr},
           {"GET", "/api/pelko-api/conversations/" + id + "/context-usage", nullptr},
           {"POST",
            "/api/pelko-api/chat-message/conversation",
            {{"name", "x"}, {"contactId", conversation["contactId"]}}},
           {"POST",
            "/api/pelko-api/chat/completions?organizationId=" + std::to_string(f.ada().project) +
                "&agentId=" + std::to_string(f.agent_id(f.ada(), "Coder")),
            {{"messages", json::array({{{"role", "user"}, {"content", "hi"}}})}}},
       }) {
    auto res = f.call(f.bob(), c.method, c.path, c.body);
    EXPECT_EQ(res.status, 404) << c.method << " " << c.path << " " << res.raw;
    EXPECT_EQ(res.body["error"]["code"], "not_found");
  }
  // Bob's own reads show nothing of Ada's.
  EXPECT_TRUE(history(f, f.bob()).empty());
  // This read does not answer 404 for a foreign id as the routes above do; it leaves the id out
  // and returns an empty list.
  EXPECT_TRUE(f.call(f.bob(), "GET", "/api/pelko-api/billing/message-credits?conversationIds=" + id)
                  .body.empty());
  // Bob's completion on Ada's thread key records into Bob's threads only.
  ASSERT_EQ(f.complete(f.bob(), f.agent_id(f.bob(), "Coder"), "mine", "hello", "b-1").status, 200);
  // A bound conversation is listed even without messages, so entry 0 exists. Both users used the
  // key "mine", and the user id in the contact's external id keeps their threads apart.
  EXPECT_EQ(history(f, f.ada())[0]["messages"].size(), 0u);
  // Ada's conversation is untouched, and still hers.
  EXPECT_EQ(history(f, f.ada()).size(), 1u);
}

TEST(ChatMessageStore, HistoryPagesNeverRepeatAConversation) {
  ChatFixture f(kFirstPort, kLastPort);
  std::vector<std::int64_t> created;
  for (int i = 0; i < 5; ++i)
    created.push_back(f.bind_thread(f.ada(), "t" + std::to_string(i))["id"].get<std::int64_t>());

  std::vector<std::int64_t> seen;
  // Five conversations at two per page fill the pages with 2, 2 and 1 entries; the fourth read
  // must come back empty.
  for (int page = 0; page < 4; ++page) {
    for (const auto& entry : history(f, f.ada(), page, 2))
      seen.push_back(entry["conversationId"].get<std::int64_t>());
    // Activity between page reads (the oldest thread answers) must not move
    // a conversation onto a later page.
    if (page == 0) {
      // The new message goes to t0, which is last in the order, after page 0 has been read and
      // before page 1 is.
      ASSERT_EQ(f.complete(f.ada(), f.agent_id(f.ada(), "Coder"), "t0", "wake up", "p-1").status,
                200);
    }
  }
  EXPECT_EQ(seen.size(), 5u);
  // The total alone would miss a repeat. If activity set the order, t0 would jump to the front
  // after page 0 gave t4 and t3; page 1 would then give t3 and t2 and page 2 t1, which is five
  // entries but only four distinct ones.
  EXPECT_EQ(std::set<std::int64_t>(seen.begin(), seen.end()).size(), 5u);
  EXPECT_EQ(seen.front(), created.back());  // newest first

  // Binding the same thread again reuses its conversation.
  EXPECT_EQ(f.bind_thread(f.ada(), "t3")["id"], created[3]);
  EXPECT_EQ(history(f, f.ada(), 0, 50).size(), 5u);

  // A hidden conversation leaves the history.
  const auto hide = f.call(f.ada(), "DELETE",
                           "/api/pelko-api/chat-message/conversation/" +
                               std::to_string(created[1]) + "/group/" + std::to_string(created[1]));
  // The path used the conversation's id for the group as well. The answer is 204, so there is no
  // record to compare; the shorter history below shows the effect.
  EXPECT_EQ(hide.status, 204);
  EXPECT_EQ(history(f, f.ada(), 0, 50).size(), 4u);

  // A negative page, sizes too small and too large, a page that is no number, and another user's
  // id. The loop accepts 400 or 403 for each, but the error object must be there in both cases.
  for (const auto& query : {"page=-1", "size=0", "size=101", "page=x", "adminUserId=999999"}) {
    auto res = f.call(f.ada(), "GET",
                      std::string("/api/pelko-api/chat-message/conversation/history?") + query);
    EXPECT_TRUE(res.status == 400 || res.status == 403) << query << " " << res.status;
    EXPECT_TRUE(res.body["error"].is_object()) << query;
  }
}

TEST(ChatMessageStore, StoredMessagesKeepTheirFieldsAndRequestIdsStoreOnce) {
  ChatFixture f(kFirstPort, kLastPort);
  const auto conversation = f.bind_thread(f.ada(), "rt", "Consensus");
  const auto path =
      "/api/pelko-api/chat-message/conversation/" + conversation["id"].dump() + "/message";
  // Compared as a whole with the stored and the listed message, so a lost or renamed field of an
  // attachment fails the test.
  const json attachments =
      json::array({{{"url", "https://files.example/a.png"}, {"name", "a.png"}, {"kind", "image"}}});
  // The sender is the conversation's own contact, as a strange sender id is refused further down.
  // The percent sequences in sourceUrl must come back as they were sent, without being decoded.
  const json body = {{"sendTime", "2026-03-04T05:06:07.089Z"},
                     {"text", "Ask them all"},
                     {"senderId", conversation["contactId"]},
                     {"requestId", "rt-user"},
                     {"agentId", nullptr},
                     {"sourceUrl", "pelko:roundtable:%7B%7D"},
                     {"attachments", attachments}};
  auto stored = f.call(f.ada(), "PUT", path, body);
  ASSERT_EQ(stored.status, 200) << stored.raw;
  // The milliseconds start with a zero on purpose: 089 must not come back as 89.
  EXPECT_EQ(stored.body["sendTime"], "2026-03-04T05:06:07.089Z");
  EXPECT_EQ(stored.body["attachments"], attachments);
  EXPECT_EQ(stored.body["sourceUrl"], "pelko:roundtable:%7B%7D");
  // The same body with the same request id answers with the id of the first message, and the
  // history below still holds just one.
  EXPECT_EQ(f.call(f.ada(), "PUT", path, body).body["id"], stored.body["id"]);

  const auto messages = history(f, f.ada())[0]["messages"];
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]["requestId"], "rt-user");
  EXPECT_EQ(messages[0]["attachments"], attachments);

  // Each body has one fault: an unknown sender, a time that is no timestamp, blank text, an
  // attachment without a url, and text of the wrong type. None has a requestId, so an already
  // stored message cannot answer for it.
  for (const auto& bad : {json{{"text", "x"}, {"senderId", 123456}},
                          json{{"text", "x"}, {"sendTime", "yesterday"}}, json{{"text", "  "}},
                          json{{"text", "x"}, {"attachments", json::array({{{"name", "no url"}}})}},
                          json{{"text", 5}}}) {
    auto res = f.call(f.ada(), "PUT", path, bad);
    EXPECT_EQ(res.status, 400) << bad.dump() << " " << res.raw;
    EXPECT_EQ(res.body["error"]["type"], "invalid_request_error");
  }
}

TEST(AutoCompletions, ScorerChoosesAnAgentAndNamesItInTheHeaders) {
  ChatFixture f(kFirstPort, kLastPort);
  // The thread is bound so that the answers can be read back from the history at the end.
  f.bind_thread(f.ada(), "auto-1");
  struct Case {
    std::string question, agent;
  };
  int n = 0;
  // The first three questions contain words that fit one agent's field. The last has none and is
  // expected to go to Assistant.
  for (const auto& c :
       std::vector<Case>{{"Please review this code and find the bug in my software", "Coder"},
                         {"Translate this paragraph and improve the style", "Writer"},
                         {"Show statistics and a chart for this data", "Analyst"},
                         {"hi", "Assistant"}}) {
    // The counter gives each question its own request id, from auto-0 to auto-3.
    auto res = f.auto_complete(f.ada(), "auto-1", c.question, "auto-" + std::to_string(n++));
    ASSERT_EQ(res.status, 200) << res.raw;
    // A missing header reads as an empty string, so the comparison fails with a message instead of
    // dereferencing end(). Header names are matched without regard to case.
    const auto header = [&](const char* name) {
      auto it = res.headers.find(name);
      return it == res.headers.end() ? std::string() : it->second;
    };
    EXPECT_EQ(header("x-pelko-selected-agent-id"), std::to_string(f.agent_id(f.ada(), c.agent)))
        << c.question;
    EXPECT_EQ(header("x-pelko-selected-agent-name"), c.agent);
    EXPECT_EQ(header("x-pelko-selected-organization-id"), std::to_string(f.ada().project));
    EXPECT_EQ(header("x-pelko-selected-provider"), "offline");
    EXPECT_EQ(res.body["agentName"], c.agent);
  }
  // The recorded answers name the chosen agents.
  const auto messages = history(f, f.ada())[0]["messages"];
  // Questions and replies alternate in the history, so index 1 is the reply to the first question,
  // which went to Coder.
  EXPECT_EQ(messages[1]["agentId"], f.agent_id(f.ada(), "Coder"));
}

TEST(ChatCompletions, RefusesBadRequests) {
  ChatFixture f(kFirstPort, kLastPort);
  // A real agent and project go into the path, so the cases in the loop can only be refused for
  // their bodies.
  const auto coder = std::to_string(f.agent_id(f.ada(), "Coder"));
  const auto path =
      "/api/pelko-api/chat/completions?organizationId=" + std::to_string(f.ada().project) +
      "&agentId=" + coder;
  struct Case {
    json body;
    int status;
  };
  // In order: no messages at all, streaming requested, an unknown role, no user message, and a
  // content part of an unsupported type.
  for (const auto& c : std::vector<Case>{
           {{{"messages", json::array()}}, 400},
           {{{"messages", json::array({{{"role", "user"}, {"content", "x"}}})}, {"stream", true}},
            400},
           {{{"messages", json::array({{{"role", "robot"}, {"content", "x"}}})}}, 400},
           {{{"messages", json::array({{{"role", "assistant"}, {"content", "only me"}}})}}, 400},
           {{{"messages",
              json::array({{{"role", "user"}, {"content", json::array({{{"type", "video"}}})}}})}},
            400},
       }) {
    auto res = f.call(f.ada(), "POST", path, c.body);
    EXPECT_EQ(res.status, c.status) << c.body.dump() << " " << res.raw;
    EXPECT_TRUE(res.body["error"].is_object());
  }
  // The body is valid from here on, so the fault lies in the query or the login: an agent that
  // does not exist gives 404, a left-out organizationId 400.
  const json ok = {{"messages", json::array({{{"role", "user"}, {"content", "x"}}})}};
  EXPECT_EQ(f.call(f.ada(), "POST",
                   "/api/pelko-api/chat/completions?organizationId=" +
                       std::to_string(f.ada().project) + "&agentId=999999",
                   ok)
                .status,
            404);
  EXPECT_EQ(f.call(f.ada(), "POST", "/api/pelko-api/chat/completions?agentId=" + coder, ok).status,
            400);
  // Goes around the fixture's call, which would add a session cookie. The path and body are valid,
  // so the 401 comes from the missing session alone. The result is tested before it is
  // dereferenced because it is empty when the connection fails.
  auto guest = f.service().client().Post(path.c_str(), ok.dump(), "application/json");
  ASSERT_TRUE(guest);
  EXPECT_EQ(guest->status, 401);
}

TEST(Credits, DailyLimitAnswersTheQuotaFormAndReplaysStillAnswer) {
  // An exchange costs one credit, so q-1 and q-2 use up the limit of two and q-3 is the first to
  // be refused.
  ChatFixture f(kFirstPort, kLastPort, [](Config& config) { config.daily_credits = 2; });
  f.bind_thread(f.ada(), "q");
  const auto coder = f.agent_id(f.ada(), "Coder");
  ASSERT_EQ(f.complete(f.ada(), coder, "q", "one", "q-1").status, 200);
  ASSERT_EQ(f.complete(f.ada(), coder, "q", "two", "q-2").status, 200);
  auto refused = f.complete(f.ada(), coder, "q", "three", "q-3");
  EXPECT_EQ(refused.status, 429);
  EXPECT_EQ(refused.body["error"]["code"], "quota");
  EXPECT_EQ(refused.body["error"]["type"], "insufficient_quota");
  // Only the presence of the header is checked, since its value may depend on the time of day.
  EXPECT_TRUE(refused.headers.find("Retry-After") != refused.headers.end());
  // A repeat of an answered request is not a new charge.
  EXPECT_EQ(f.complete(f.ada(), coder, "q", "one", "q-1").status, 200);
  // Another user's allowance is their own.
  f.bind_thread(f.bob(), "q");
  // Thread key, question and request id are the same as in Ada's first request, so only the user
  // differs. Her spent allowance must not count against Bob.
  EXPECT_EQ(f.complete(f.bob(), f.agent_id(f.bob(), "Coder"), "q", "one", "q-1").status, 200);
}

TEST(Credits, APeriodLimitCountsDownInTheBillingRecordAndThenRefuses) {
  ChatFixture f(kFirstPort, kLastPort, [](Config& config) { config.monthly_credits = 2; });
  f.bind_thread(f.ada(), "p");
  const auto coder = f.agent_id(f.ada(), "Coder");
  // Fetches the record anew at each call, so the test can compare it before and after spending.
  const auto credits = [&] {
    return f.call(f.ada(), "GET", "/api/pelko-api/billing/credits", json()).body;
  };
  EXPECT_EQ(credits()["limit"], 2);
  ASSERT_EQ(f.complete(f.ada(), coder, "p", "one", "p-1").status, 200);
  ASSERT_EQ(f.complete(f.ada(), coder, "p", "two", "p-2").status, 200);
  EXPECT_EQ(f.complete(f.ada(), coder, "p", "three", "p-3").status, 429);
  // Read after the refused third request: with a limit of two and two credits spent, remaining is
  // 0 and has not gone below it.
  const auto spent = credits();
  EXPECT_EQ(spent["remaining"], 0);
  EXPECT_TRUE(spent["nextAvailableAt"].is_string());
}

// Calls the responder directly, without a service, and looks for the markers by which a client
// recognises each kind of block.
TEST(OfflineResponder, ShowsWhatTheClientRendersWhenAsked) {
  struct Case {
    std::string question;
    std::vector<std::string> expected;
  };
  // The first five questions each ask for one kind of content, with math expected both inline and
  // as a display block. The last must bring all the block kinds in one answer; their order is not
  // checked.
  for (const auto& c : std::vector<Case>{
           {"show me a markdown table", {"|---|"}},
           {"some math please", {"$a^2 + b^2 = c^2$", "\n$$\n"}},
           {"give me code", {"```python\n"}},
           {"draw a chart", {"```chart\n"}},
           {"an html page", {"```html\n<!doctype html>"}},
           {"full demo", {"|---|", "\n$$\n", "```python\n", "```chart\n", "```html\n"}},
       }) {
    const auto answer = providers::offline_answer(c.question, "Analyst");
    EXPECT_TRUE(answer.starts_with(label() + "\n")) << c.question;
    for (const auto& marker : c.expected)
      EXPECT_NE(answer.find(marker), std::string::npos) << c.question << ": " << marker;
    // The same question and agent must give the same text again, so the answer may not depend on
    // time or chance.
    EXPECT_EQ(answer, providers::offline_answer(c.question, "Analyst"));
  }
  // The chart block is valid JSON in the chart block format.
  const auto demo = providers::offline_answer("chart", "A");
  // The opening fence is nine characters long: three backticks, five letters and a newline.
  // Searching for the closing fence from this point on keeps the opening one from being found
  // again.
  const auto start = demo.find("```chart\n") + 9;
  const auto chart =
      json::parse(demo.substr(start, demo.find("```", start) - start), nullptr, false);
  ASSERT_TRUE(chart.is_object());
  EXPECT_TRUE(chart["rows"].is_array());
  // A question without any of the demonstration words gets a plain echo that names the agent and
  // has no fenced block.
  const auto echo = providers::offline_answer("Hello", "Writer");
  EXPECT_NE(echo.find("**Writer**"), std::string::npos);
  EXPECT_NE(echo.find("Hello"), std::string::npos);
  EXPECT_EQ(echo.find("```"), std::string::npos);

  // A Roundtable's consensus request gets a short decision naming who said
  // what, never the demonstration its prompt's "html presentation" would ask for.
  const std::string consensus =
      "User request: Which database?\n\nAgent contributions:\nAgent Analyst:\n" + label() +
      "\n\n**Analyst** received your message.\n\n---\n\nAgent Coder:\nUse SQLite.\n\nYou "
      "are the captain of the discussion. Respond in the same language as the user and put html "
      "presentation based on your final conclusion.";
  const auto decision = providers::offline_answer(consensus, "Writer");
  EXPECT_TRUE(decision.starts_with(label() + "\n")) << decision;
  // The count of 2 stands for Analyst and Coder in the prompt. The three escaped bytes are the
  // opening curly quote in UTF-8, and the W after them is no hex digit, so it ends the last
  // escape.
  EXPECT_NE(decision.find("**Writer** weighed 2 contributions to \xE2\x80\x9CWhich database?"),
            std::string::npos)
      << decision;
  // Analyst's contribution begins with the offline label and a blank line and ends with a rule;
  // the summary must skip these and quote the sentence itself.
  EXPECT_NE(decision.find("- **Analyst**: **Analyst** received your message."), std::string::npos)
      << decision;
  EXPECT_NE(decision.find("- **Coder**: Use SQLite."), std::string::npos) << decision;
  EXPECT_NE(decision.find("Decision: "), std::string::npos);
  EXPECT_EQ(decision.find("```"), std::string::npos);
}

}  // namespace
}  // namespace pelko

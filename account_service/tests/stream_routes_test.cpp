// Streamed answers: a client that accepts text/event-stream gets the
// provider's deltas as server-sent events while they arrive, however the
// provider cuts its stream; failures mid-stream end with an error event; a
// hang-up stops the upstream call and keeps what was streamed.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "chat_fixture.hpp"
#include "fake_model_server.hpp"
#include "providers/sse_parser.hpp"

namespace pelko {
namespace {

using nlohmann::json;
using test::ChatFixture;
using test::FakeModelServer;
using test::ModelMode;
using Clock = std::chrono::steady_clock;

// The spans 19080 to 19089 and 19090 to 19099 share no number, so the service and the fake model
// server cannot be given the same port.
constexpr int kServicePorts[] = {19080, 19089};
constexpr int kModelPorts[] = {19090, 19099};

// What one answer amounts to once its events are taken apart. An error event lands in chunks like
// any other event, and done stays false unless [DONE] was seen, which is how a broken stream is
// told from a finished one.
struct Streamed {
  int status = 0;
  std::string content_type;
  std::vector<json> chunks;  // every event but [DONE], parsed
  bool done = false;         // the stream ended with [DONE]
  std::string text;          // the deltas joined
  std::string raw;
};

// Works on an answer that has already been received in full, so it shows the content and order of
// the events but nothing about when each one arrived.
Streamed read_stream(const test::Answer& answer) {
  Streamed out;
  out.status = answer.status;
  out.raw = answer.raw;
  if (const auto it = answer.headers.find("Content-Type"); it != answer.headers.end())
    out.content_type = it->second;
  providers::SseParser parser;
  parser.feed(answer.raw, [&](providers::SseEvent&& event) {
    if (event.data == "[DONE]") {
      out.done = true;
      return;
    }
    // With exceptions off, malformed JSON becomes a discarded value. It is still counted in
    // chunks, and its contains() is false, so it adds nothing to the text.
    out.chunks.push_back(json::parse(event.data, nullptr, false));
    const auto& chunk = out.chunks.back();
    // Error events have no choices, and a delta may carry only the role. Both are tested for first
    // because operator[] on a const json must not be used with an absent key.
    if (chunk.contains("choices") && !chunk["choices"].empty()) {
      const auto& delta = chunk["choices"][0]["delta"];
      if (delta.contains("content")) out.text += delta["content"].get<std::string>();
    }
  });
  return out;
}

// Joins the first count deltas and stops at the end of the list, so a large count such as 99 means
// the whole answer, while 2 gives the part sent before a break.
std::string joined_deltas(std::size_t count) {
  std::string text;
  const auto deltas = FakeModelServer::stream_deltas();
  for (std::size_t i = 0; i < count && i < deltas.size(); ++i) text += deltas[i];
  return text;
}

// Sets up a service whose agents are answered by the fake model server. Each test picks a
// ModelMode before it asks, and that decides how the upstream stream behaves.
class StreamedAnswers : public ::testing::Test {
 protected:
  StreamedAnswers()
      : model(kModelPorts[0], kModelPorts[1]),
        f(kServicePorts[0], kServicePorts[1], [](Config& config) {
          // A minute is far longer than the hang-up test waits, so an upstream call that ends
          // there was stopped by the hang-up and not by this time-out.
          config.provider_timeout_ms = 60'000;
          config.provider_connect_timeout_ms = 500;
        }) {
    Provider p;
    p.name = "fake";
    p.base_url = model.base_url();
    p.model = "fake-model";
    // Failures here are EXPECTs because the fatal ASSERT macros return from the function and
    // cannot be used in a constructor.
    EXPECT_TRUE(f.service().store().create_provider(p));
    // Agents start on the offline provider. Without this move the questions would not reach the
    // model server, and its modes would have no effect.
    EXPECT_TRUE(f.service().store().move_agents_to_provider("offline", "fake"));
    coder = f.agent_id(f.ada(), "Coder");
    // The name has to match the "thread:st" that body() sends as the user.
    f.bind_thread(f.ada(), "st");
  }

  std::string path(std::int64_t agent) {
    return "/api/pelko-api/chat/completions?organizationId=" + std::to_string(f.ada().project) +
           "&agentId=" + std::to_string(agent);
  }

  json body(const std::string& text) {
    return {{"messages", json::array({{{"role", "user"}, {"content", text}}})},
            {"user", "thread:st"}};
  }

  // Only the Accept header asks for a stream here; the body is the same either way. Using a
  // request id again asks for the recorded reply, so a new question needs a new id.
  test::Answer ask(const std::string& text, const std::string& request_id, bool stream) {
    httplib::Headers headers{{"X-Pelko-Request-Id", request_id}};
    if (stream) headers.emplace("Accept", "text/event-stream");
    return f.call(f.ada(), "POST", path(coder), body(text), headers);
  }

  // The conversation's answers (not the user's messages), by request id.
  std::map<std::string, std::string> answers() {
    // Reads the first conversation in the history. Messages with a null senderId are the replies,
    // and as the map is keyed by request id, a later message with the same id replaces the earlier
    // text.
    std::map<std::string, std::string> out;
    const auto history = f.call(f.ada(), "GET", "/api/pelko-api/chat-message/conversation/history");
    for (const auto& m : history.body[0]["messages"]) {
      if (m["senderId"].is_null()) out[m["requestId"].get<std::string>()] = m["text"];
    }
    return out;
  }

  // Members are built in this order and destroyed in reverse: the constructor needs the model's
  // URL for the provider, and the service goes away before the server it calls.
  FakeModelServer model;
  ChatFixture f;
  std::int64_t coder = 0;
};

TEST_F(StreamedAnswers, DeltasArriveAsChunksAndTheAnswerIsRecordedOnce) {
  model.set_mode(ModelMode::stream);
  const auto first = read_stream(ask("stream please", "st-1", true));
  ASSERT_EQ(first.status, 200) << first.raw;
  EXPECT_EQ(first.content_type, "text/event-stream");
  const auto whole = joined_deltas(99);
  EXPECT_EQ(first.text, whole);
  // At least two chunks are needed for the first, which carries the role, and the last, which
  // carries the finish reason and the charge, to be different events.
  ASSERT_GE(first.chunks.size(), 2u);
  EXPECT_EQ(first.chunks.front()["object"], "chat.completion.chunk");
  EXPECT_EQ(first.chunks.front()["choices"][0]["delta"]["role"], "assistant");
  const auto& last = first.chunks.back();
  EXPECT_EQ(last["choices"][0]["finish_reason"], "stop");
  EXPECT_EQ(last["requestId"], "st-1");
  EXPECT_EQ(last["replayed"], false);
  EXPECT_GT(last["creditsCharged"].get<int>(), 0);
  EXPECT_EQ(last["usage"]["completion_tokens"], 6);
  EXPECT_TRUE(first.done);
  // This is the body the service sent upstream, not the one the test sent: the service itself
  // asked the provider to stream.
  EXPECT_EQ(json::parse(model.bodies().at(0))["stream"], true);

  // The same request again, streamed and not: the recorded reply, not a new ask.
  const auto again = read_stream(ask("stream please", "st-1", true));
  EXPECT_EQ(again.text, whole);
  EXPECT_EQ(again.chunks.back()["replayed"], true);
  EXPECT_TRUE(again.done);
  const auto plain = ask("stream please", "st-1", false);
  EXPECT_EQ(plain.body["choices"][0]["message"]["content"], whole);
  // Three requests have used st-1 by now, and still the provider was asked once.
  EXPECT_EQ(model.bodies().size(), 1u);
  EXPECT_EQ(answers(), (std::map<std::string, std::string>{{"st-1", whole}}));

  // "stream": true is welcome with the header (and refused without it).
  auto with_field = body("field too");
  with_field["stream"] = true;
  const auto field =
      read_stream(f.call(f.ada(), "POST", path(coder), with_field,
                         {{"Accept", "text/event-stream"}, {"X-Pelko-Request-Id", "st-3"}}));
  EXPECT_EQ(field.status, 200) << field.raw;
  EXPECT_EQ(field.text, whole);

  // Without the header the answer is the whole completion, read from the stream.
  const auto json_answer = ask("not streamed", "st-2", false);
  ASSERT_EQ(json_answer.status, 200) << json_answer.raw;
  EXPECT_EQ(json_answer.body["choices"][0]["message"]["content"], whole);
}

TEST_F(StreamedAnswers, AFailureMidStreamEndsWithAnErrorEventAndKeepsThePartialAnswer) {
  struct Case {
    ModelMode mode;
    std::string message_part;
  };
  int n = 0;
  for (const auto& c : std::vector<Case>{
           {ModelMode::stream_error, "model crashed mid-answer"},
           {ModelMode::stream_close, "ended before the answer was complete"},
       }) {
    model.set_mode(c.mode);
    // A fresh id in each round keeps the ":interrupted" entry of the first round from satisfying
    // the check in the second.
    const auto request_id = "broken-" + std::to_string(n++);
    const auto got = read_stream(ask("break " + request_id, request_id, true));
    // The status line went out with the first delta, so a later failure cannot change the 200 and
    // has to be told inside the stream.
    ASSERT_EQ(got.status, 200) << got.raw;
    EXPECT_EQ(got.text, joined_deltas(2));
    EXPECT_FALSE(got.done) << request_id;
    ASSERT_FALSE(got.chunks.empty());
    const auto& error = got.chunks.back()["error"];
    EXPECT_EQ(error["code"], "upstream_error") << got.raw;
    EXPECT_NE(error["details"]["reason"].get<std::string>().find(c.message_part), std::string::npos)
        << error;
    // The partial text is filed under the request id plus ":interrupted", which leaves the plain
    // id without an answer.
    EXPECT_EQ(answers()[request_id + ":interrupted"], joined_deltas(2));
    EXPECT_EQ(answers().count(request_id), 0u);  // nothing recorded, nothing charged

    // The same failure for a client that did not ask for a stream: the error form.
    const auto plain = ask("break plain " + request_id, "plain-" + request_id, false);
    // Nothing has been sent to this client when the provider fails, so the failure can still be
    // the status.
    EXPECT_EQ(plain.status, 502);
    EXPECT_EQ(plain.body["error"]["code"], "upstream_error");
  }
  // A failure before the first delta keeps its own status for a streaming client.
  model.set_mode(ModelMode::quota);
  const auto quota = ask("quota", "st-quota", true);
  EXPECT_EQ(quota.status, 429);
  EXPECT_EQ(quota.body["error"]["code"], "provider_quota");
}

TEST_F(StreamedAnswers, HangingUpStopsTheUpstreamCallAndKeepsWhatWasStreamed) {
  model.set_mode(ModelMode::stream_stall);
  // Dumped once and kept, because Content-Length must be the exact byte count of what follows the
  // head.
  const std::string payload = body("stall").dump();
  const std::string request =
      "POST " + path(coder) +
      " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: pelko_session=" + f.ada().token +
      "\r\nAccept: text/event-stream\r\nX-Pelko-Request-Id: st-stall\r\n"
      "Content-Type: application/json\r\nContent-Length: " +
      std::to_string(payload.size()) + "\r\n\r\n" + payload;
  Clock::time_point hung_up;
  {
    // The inner scope is the hang-up: leaving it runs the destructor, which closes the socket
    // while the model is still stalled.
    test::RawConnection connection(f.service().port());
    ASSERT_TRUE(connection.send(request));
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!model.stall_started && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(model.stall_started);
    // The streamed deltas reached the client before it hangs up.
    const auto seen = connection.read_answer(200);
    EXPECT_NE(seen.find("text/event-stream"), std::string::npos) << seen;
    hung_up = Clock::now();
  }
  // These three seconds cover both the wait for the abort and the wait for the history below. They
  // only bound a failing run; the real limit is the 100 ms check.
  const auto deadline = Clock::now() + std::chrono::seconds(3);
  while (!model.stall_aborted && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(model.stall_aborted);
  EXPECT_LT(Clock::now() - hung_up, std::chrono::milliseconds(100));

  // The partial answer may be stored a little after the upstream call is aborted, so the history
  // is read again until it shows up. If it never does, kept[] yields an empty string and the
  // comparison fails.
  std::map<std::string, std::string> kept;
  while (Clock::now() < deadline && !kept.contains("st-stall:interrupted")) kept = answers();
  EXPECT_EQ(kept["st-stall:interrupted"], joined_deltas(2));
}

// Uses no model server and leaves the agents on their default provider.
TEST(OfflineStream, TheOfflineResponderStreamsInPieces) {
  ChatFixture f(kServicePorts[0], kServicePorts[1]);
  f.bind_thread(f.ada(), "off");
  const auto helper = f.agent_id(f.ada(), "Coder");
  const json request = {{"messages", json::array({{{"role", "user"}, {"content", "hello"}}})},
                        {"user", "thread:off"}};
  const auto path =
      "/api/pelko-api/chat/completions?organizationId=" + std::to_string(f.ada().project) +
      "&agentId=" + std::to_string(helper);
  const auto streamed =
      read_stream(f.call(f.ada(), "POST", path, request,
                         {{"Accept", "text/event-stream"}, {"X-Pelko-Request-Id", "off-1"}}));
  // A different id makes this a second, separate answer instead of a replay, so the comparison
  // below also relies on the responder giving equal text for equal questions.
  const auto whole = f.call(f.ada(), "POST", path, request, {{"X-Pelko-Request-Id", "off-2"}});
  ASSERT_EQ(streamed.status, 200) << streamed.raw;
  EXPECT_GE(streamed.chunks.size(), 4u);  // several deltas and the last chunk
  EXPECT_TRUE(streamed.done);
  EXPECT_EQ(streamed.text, whole.body["choices"][0]["message"]["content"]);

  // Auto names the agent it chose in the stream's head, as in a whole answer.
  const auto automatic = f.call(
      f.ada(), "POST",
      "/api/pelko-api/chat/auto-completions?organizationId=" + std::to_string(f.ada().project),
      request, {{"Accept", "text/event-stream"}, {"X-Pelko-Request-Id", "off-auto"}});
  ASSERT_EQ(automatic.status, 200) << automatic.raw;
  const auto chosen = automatic.headers.find("x-pelko-selected-agent-id");
  ASSERT_NE(chosen, automatic.headers.end());
  // dump() turns the numeric id into its digits, for example 7 into "7", to compare it with the
  // header's text.
  EXPECT_EQ(read_stream(automatic).chunks.back()["agentId"].dump(), chosen->second);
}

}  // namespace
}  // namespace pelko

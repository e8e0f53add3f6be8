// Agents on an OpenAI-compatible provider, against a fake upstream on
// loopback: answers, and each kind of upstream failure in its error form.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "chat_fixture.hpp"
#include "fake_model_server.hpp"

namespace pelko {
namespace {

using nlohmann::json;
using test::ChatFixture;
using test::FakeModelServer;
using test::ModelMode;

constexpr int kServicePorts[] = {19020, 19029};
constexpr int kModelPorts[] = {19030, 19039};

class UpstreamProvider : public ::testing::Test {
 protected:
  explicit UpstreamProvider(std::int64_t total_timeout_ms = 700)
      : model(kModelPorts[0], kModelPorts[1]),
        f(kServicePorts[0], kServicePorts[1], [total_timeout_ms](Config& config) {
          config.provider_timeout_ms = total_timeout_ms;
          config.provider_connect_timeout_ms = 500;
        }) {
    setenv("PELKO_TEST_MODEL_KEY", "sk-test-123", 1);
    Provider p;
    p.name = "fake";
    p.base_url = model.base_url();
    p.model = "fake-model";
    p.api_key_env = "PELKO_TEST_MODEL_KEY";
    EXPECT_TRUE(f.service().store().create_provider(p));
    EXPECT_TRUE(f.service().store().move_agents_to_provider("offline", "fake"));
    coder = f.agent_id(f.ada(), "Coder");
    f.bind_thread(f.ada(), "up");
  }

  FakeModelServer model;
  ChatFixture f;
  std::int64_t coder = 0;
};

// Each provider failure has a code of its own; the sentence names the agent
// and never carries the provider's words, which travel in "details".
TEST_F(UpstreamProvider, FailuresMapToClearErrors) {
  struct Case {
    ModelMode mode;
    int status;
    std::string code;
    int provider_status;           // 0: none in the details
    std::string provider_message;  // "": none in the details
  };
  int n = 0;
  for (const auto& c : std::vector<Case>{
           {ModelMode::answer, 200, "", 0, ""},
           {ModelMode::long_answer, 200, "", 0, ""},
           {ModelMode::slow, 504, "provider_timeout", 0, ""},
           {ModelMode::gateway_timeout, 504, "provider_timeout", 504, "upstream model timed out"},
           {ModelMode::quota, 429, "provider_quota", 429, "You exceeded your current quota."},
           {ModelMode::bad_key, 502, "provider_key_refused", 401, "Incorrect API key provided."},
           {ModelMode::forbidden, 502, "provider_key_refused", 403, "Forbidden"},
           {ModelMode::server_error, 502, "upstream_error", 500, "model overloaded, please retry"},
           {ModelMode::malformed, 502, "upstream_error", 0, ""},
       }) {
    model.set_mode(c.mode);
    const auto request_id = "up-" + std::to_string(n++);
    auto res = f.complete(f.ada(), coder, "up", "question " + request_id, request_id);
    EXPECT_EQ(res.status, c.status) << request_id << " " << res.raw.substr(0, 300);
    if (c.status == 200) {
      const auto text = res.body["choices"][0]["message"]["content"].get<std::string>();
      if (c.mode == ModelMode::long_answer) {
        EXPECT_EQ(text.size(), FakeModelServer::kLongAnswerBytes);
      } else {
        EXPECT_EQ(text, "Hello from the fake model.");
      }
      continue;
    }
    const auto& error = res.body["error"];
    EXPECT_EQ(error["code"], c.code) << request_id;
    // Not the reply-limit refusal: no pricing card for the provider's own limit.
    EXPECT_NE(error["type"], "insufficient_quota") << request_id;
    const auto message = error["message"].get<std::string>();
    EXPECT_NE(message.find("agent Coder"), std::string::npos) << message;
    EXPECT_EQ(message.find("HTTP"), std::string::npos) << message;
    EXPECT_EQ(message.find('{'), std::string::npos) << message;
    const auto& details = error["details"];
    EXPECT_EQ(details["agentName"], "Coder") << request_id;
    EXPECT_EQ(details["agentId"], coder) << request_id;
    if (c.provider_status != 0) {
      EXPECT_EQ(details["providerStatus"], c.provider_status) << request_id;
    } else {
      EXPECT_FALSE(details.contains("providerStatus")) << request_id;
    }
    if (!c.provider_message.empty()) {
      // Trimmed: the fake pads its server error with spaces.
      EXPECT_EQ(details["providerMessage"], c.provider_message) << request_id;
      EXPECT_EQ(message.find(c.provider_message), std::string::npos) << message;
    }
  }
  // Only answered requests were recorded: two exchanges of two messages,
  // plus the questions kept for the failed ones.
  const auto history = f.call(f.ada(), "GET", "/api/pelko-api/chat-message/conversation/history");
  std::size_t answers = 0;
  for (const auto& m : history.body[0]["messages"]) answers += m["senderId"].is_null() ? 1 : 0;
  EXPECT_EQ(answers, 2u);
}

TEST_F(UpstreamProvider, ProviderThatIsDownIsUnreachable) {
  // A loopback port nobody listens on: the connection is refused at once.
  Provider down;
  down.name = "down";
  down.base_url = "http://127.0.0.1:1/v1";
  down.model = "fake-model";
  ASSERT_TRUE(f.service().store().create_provider(down));
  ASSERT_TRUE(f.service().store().move_agents_to_provider("fake", "down"));
  auto res = f.complete(f.ada(), coder, "up", "anyone there?", "down-1");
  ASSERT_EQ(res.status, 502) << res.raw;
  EXPECT_EQ(res.body["error"]["code"], "provider_unreachable");
  EXPECT_EQ(res.body["error"]["details"]["agentName"], "Coder");
  EXPECT_FALSE(res.body["error"]["details"].contains("providerStatus"));
  EXPECT_FALSE(res.body["error"]["details"].value("providerMessage", "").empty());
}

TEST_F(UpstreamProvider, AutoFailureNamesTheChosenAgent) {
  model.set_mode(ModelMode::bad_key);
  auto res = f.auto_complete(f.ada(), "up", "anything at all", "auto-bad-key");
  ASSERT_EQ(res.status, 502) << res.raw;
  EXPECT_EQ(res.body["error"]["code"], "provider_key_refused");
  EXPECT_TRUE(res.body["error"]["details"].contains("agentName")) << res.raw;
}

TEST_F(UpstreamProvider, UpstreamGetsInstructionMemoriesAndKey) {
  ASSERT_TRUE(f.service().store().add_agent_memory(coder, "Style", "Prefer tabs."));
  auto res = f.complete(f.ada(), coder, "up", "Write a loop", "mem-1");
  ASSERT_EQ(res.status, 200) << res.raw;
  const auto bodies = model.bodies();
  ASSERT_EQ(bodies.size(), 1u);
  const auto sent = json::parse(bodies[0]);
  EXPECT_EQ(sent["model"], "fake-model");
  EXPECT_EQ(sent["stream"], true);
  const auto& messages = sent["messages"];
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0]["role"], "system");
  EXPECT_NE(messages[0]["content"].get<std::string>().find("software engineer"), std::string::npos);
  EXPECT_NE(messages[1]["content"].get<std::string>().find("Prefer tabs."), std::string::npos);
  EXPECT_EQ(messages[2], (json{{"role", "user"}, {"content", "Write a loop"}}));
  EXPECT_EQ(model.authorizations()[0], "Bearer sk-test-123");
  // The key never reaches the log.
  for (const auto& line : f.service().log_lines())
    EXPECT_EQ(line.find("sk-test-123"), std::string::npos);
}

TEST_F(UpstreamProvider, MasterModelChoosesTheAutoAgent) {
  // The master (root agent) is on the fake provider: its answer names the agent.
  const auto writer = f.agent_id(f.ada(), "Writer");
  model.set_answer(std::to_string(writer));
  auto res = f.auto_complete(f.ada(), "up", "anything at all", "auto-master");
  ASSERT_EQ(res.status, 200) << res.raw;
  EXPECT_EQ(res.headers.find("x-pelko-selected-agent-id")->second, std::to_string(writer));
  EXPECT_EQ(model.bodies().size(), 2u);  // the choice, then the answer
}

// The provider record's own time-outs win over the service's: a silent
// provider fails at its first-byte limit, a steadily trickling one at its
// total limit; each says which.
TEST_F(UpstreamProvider, ProviderTimeoutsAreItsOwnAndSayWhichRanOut) {
  struct Case {
    std::string name;
    std::int64_t timeout_ms;
    std::int64_t first_byte_ms;
    ModelMode mode;
    std::string code;
    std::string message_part;
  };
  for (const auto& c : std::vector<Case>{
           {"silent-fb", 0, 150, ModelMode::slow, "provider_first_byte_timeout",
            "sent nothing within 0.2 seconds"},
           {"trickle-total", 300, 150, ModelMode::trickle, "provider_timeout",
            "within 0.3 seconds"},
       }) {
    Provider p;
    p.name = c.name;
    p.base_url = model.base_url();
    p.model = "fake-model";
    p.timeout_ms = c.timeout_ms;
    p.first_byte_timeout_ms = c.first_byte_ms;
    ASSERT_TRUE(f.service().store().create_provider(p));
    ASSERT_TRUE(f.service().store().move_agents_to_provider("", c.name));
    model.set_mode(c.mode);
    auto res = f.complete(f.ada(), coder, "up", "question " + c.name, "to-" + c.name);
    EXPECT_EQ(res.status, 504) << c.name << " " << res.raw;
    EXPECT_EQ(res.body["error"]["code"], c.code) << c.name;
    const auto reason = res.body["error"]["details"]["reason"].get<std::string>();
    EXPECT_NE(reason.find(c.message_part), std::string::npos) << reason;
  }
}

// A provider time-out far beyond the test's deadline, so only the hang-up
// can end the upstream call in time.
class PatientUpstream : public UpstreamProvider {
 protected:
  PatientUpstream() : UpstreamProvider(60'000) {}
};

TEST_F(PatientUpstream, ClientThatHangsUpCancelsTheUpstreamCall) {
  model.set_mode(ModelMode::trickle);
  const std::string body = json{
      {"messages", json::array({{{"role", "user"}, {"content", "slow one"}}})},
      {"user", "thread:up"}}.dump();
  const std::string request =
      "POST /api/pelko-api/chat/completions?organizationId=" + std::to_string(f.ada().project) +
      "&agentId=" + std::to_string(coder) +
      " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: pelko_session=" + f.ada().token +
      "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\n\r\n" + body;
  {
    test::RawConnection connection(f.service().port());
    ASSERT_TRUE(connection.send(request));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!model.trickle_started && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(model.trickle_started);
  }  // the client hangs up here
  // Long before the provider's own time-out would end it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (!model.trickle_aborted && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(model.trickle_aborted);
}

}  // namespace
}  // namespace pelko

#include "fake_model_server.hpp"

#include <chrono>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace pelko::test {

namespace {

std::string completion_body(const std::string& text) {
  return nlohmann::json{
      {"id", "fake-1"},
      {"object", "chat.completion"},
      {"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", text}}}}}},
      {"usage", {{"prompt_tokens", 7}, {"completion_tokens", 5}}}}
      .dump();
}

}  // namespace

FakeModelServer::FakeModelServer(int first_port, int last_port) {
  server_.Post("/v1/chat/completions", [this](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard lock(mutex_);
      bodies_.push_back(req.body);
      authorizations_.push_back(req.get_header_value("Authorization"));
    }
    switch (mode_.load()) {
      case ModelMode::answer: {
        std::lock_guard lock(mutex_);
        res.set_content(completion_body(answer_), "application/json");
        return;
      }
      case ModelMode::slow:
        for (int i = 0; i < 200 && !stopping_; ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        res.set_content(completion_body("too late"), "application/json");
        return;
      case ModelMode::quota:
        res.status = 429;
        res.set_content(
            R"({"error":{"message":"You exceeded your current quota.","type":"insufficient_quota","code":"insufficient_quota"}})",
            "application/json");
        return;
      case ModelMode::server_error:
        res.status = 500;
        res.set_content(
            R"({"error":{"message":"   model overloaded, please retry   ","type":"server_error"}})",
            "application/json");
        return;
      case ModelMode::gateway_timeout:
        res.status = 504;
        res.set_content(R"({"error":{"message":"upstream model timed out"}})", "application/json");
        return;
      case ModelMode::malformed:
        res.set_content(R"({"choices": [ {"message": )", "application/json");
        return;
      case ModelMode::long_answer:
        res.set_content(completion_body(std::string(kLongAnswerBytes, 'x')), "application/json");
        return;
      case ModelMode::trickle:
        res.set_chunked_content_provider(
            "application/json", [this](std::size_t, httplib::DataSink& sink) {
              trickle_started = true;
              for (int i = 0; i < 400 && !stopping_; ++i) {
                if (!sink.write(" ", 1)) {
                  trickle_aborted = true;
                  return false;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
              }
              sink.done();
              return true;
            });
        return;
    }
  });
  for (int port = first_port; port <= last_port; ++port) {
    if (server_.bind_to_port("127.0.0.1", port)) {
      port_ = port;
      break;
    }
  }
  if (port_ == 0) throw std::runtime_error("no free port for the fake model server");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  for (int i = 0; i < 500 && !server_.is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

FakeModelServer::~FakeModelServer() {
  stopping_ = true;
  server_.stop();
  thread_.join();
}

void FakeModelServer::set_answer(std::string text) {
  std::lock_guard lock(mutex_);
  answer_ = std::move(text);
}

std::vector<std::string> FakeModelServer::bodies() {
  std::lock_guard lock(mutex_);
  return bodies_;
}

std::vector<std::string> FakeModelServer::authorizations() {
  std::lock_guard lock(mutex_);
  return authorizations_;
}

}  // namespace pelko::test

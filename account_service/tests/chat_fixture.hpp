#pragma once
// A live service with two signed-up users (each with the starter project on
// the offline responder) and small helpers for the chat routes.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "support.hpp"

namespace pelko::test {

struct Answer {
  int status = 0;
  nlohmann::json body;
  httplib::Headers headers;
  std::string raw;
};

struct ChatUser {
  User user;
  std::int64_t project = 0;
  std::string token;
};

// The service listens on a port of [first_port, last_port].
class ChatFixture {
 public:
  ChatFixture(int first_port, int last_port, std::function<void(Config&)> configure = {});

  LiveService& service() { return *service_; }
  ChatUser& ada() { return ada_; }
  ChatUser& bob() { return bob_; }

  Answer call(const ChatUser& who, const std::string& method, const std::string& path,
              const nlohmann::json& body = nullptr, const httplib::Headers& extra = {});
  // Contact and conversation for `thread`; returns the conversation record.
  nlohmann::json bind_thread(const ChatUser& who, const std::string& thread,
                             const std::string& title = "Auto");
  Answer complete(const ChatUser& who, std::int64_t agent_id, const std::string& thread,
                  const std::string& text, const std::string& request_id);
  Answer complete(const ChatUser& who, std::int64_t agent_id, const nlohmann::json& body,
                  const std::string& request_id);
  Answer auto_complete(const ChatUser& who, const std::string& thread, const std::string& text,
                       const std::string& request_id);
  // The user's agents of the starter project, by name.
  std::int64_t agent_id(const ChatUser& who, const std::string& name);

 private:
  ChatUser make_user(const std::string& email, const std::string& name);
  std::unique_ptr<LiveService> service_;
  ChatUser ada_, bob_;
};

}  // namespace pelko::test

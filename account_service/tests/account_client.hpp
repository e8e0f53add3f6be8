#pragma once
// A small HTTP/1.1 client for the account routes' tests: one connection per
// request, and a cookie jar that keeps the session cookie like a browser.
#include <map>
#include <nlohmann/json.hpp>
#include <string>

namespace pelko::test {

struct Reply {
  int status = 0;
  std::multimap<std::string, std::string> headers;  // names lower-cased
  std::string body;

  std::string header(const std::string& lower_name) const;
  nlohmann::json json() const;
  std::string error_code() const;  // error.code of the error form, or empty
};

class AccountClient {
 public:
  explicit AccountClient(int port) : port_(port) {}

  Reply send(const std::string& method, const std::string& target, const std::string& body = {},
             std::multimap<std::string, std::string> headers = {});
  Reply get(const std::string& target) { return send("GET", target); }
  Reply post(const std::string& target, const nlohmann::json& body) {
    return send("POST", target, body.dump(), {{"Content-Type", "application/json"}});
  }
  Reply put(const std::string& target, const nlohmann::json& body) {
    return send("PUT", target, body.dump(), {{"Content-Type", "application/json"}});
  }
  // POST /api/auth with Basic credentials (UTF-8) and an optional code.
  Reply sign_in(const std::string& email, const std::string& password,
                const std::string& code = {});

  // Signs up a fresh account and signs in; the agents listing (its own
  // project first) is the answer.
  nlohmann::json sign_up_and_in(const std::string& email,
                                const std::string& password = "correct horse battery");

  const std::string& session() const { return session_; }
  void forget_session() { session_.clear(); }
  void use_session(std::string token) { session_ = std::move(token); }

 private:
  int port_;
  std::string session_;
};

}  // namespace pelko::test

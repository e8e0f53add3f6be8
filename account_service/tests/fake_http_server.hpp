#pragma once
// A one-route HTTP server on a loopback port for outbound calls in tests:
// it records each request and answers with a fixed status and body.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pelko::test {

class FakeHttpServer {
 public:
  FakeHttpServer(int status, std::string body);
  ~FakeHttpServer();
  int port() const { return port_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Whole requests received so far (head and body).
  std::vector<std::string> requests();

 private:
  void serve();
  int status_;
  std::string body_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace pelko::test

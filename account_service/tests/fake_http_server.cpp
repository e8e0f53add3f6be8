/*
 * Serves canned HTTP answers from one background thread. The constructor binds and listens before
 * it starts that thread, so a client may connect as soon as the object exists. serve() then takes
 * one connection at a time, reads a request, records it under the mutex and writes the fixed
 * answer. The destructor raises a flag that the loop polls, joins the thread and only then closes
 * the listener.
 */
#include "fake_http_server.hpp"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace pelko::test {

FakeHttpServer::FakeHttpServer(int status, std::string body)
    : status_(status), body_(std::move(body)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The zeroed address leaves the port at 0, so the kernel picks a free one, which getsockname()
  // reads back.
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_, 8) != 0) {
    throw std::runtime_error("fake server: cannot listen");
  }
  socklen_t size = sizeof addr;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &size);
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

FakeHttpServer::~FakeHttpServer() {
  stopping_ = true;
  thread_.join();
  ::close(listener_);
}

std::vector<std::string> FakeHttpServer::requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

void FakeHttpServer::serve() {
  while (!stopping_) {
    pollfd p{listener_, POLLIN, 0};
    // The timeout bounds how long an idle loop takes to notice stopping_.
    if (::poll(&p, 1, 50) <= 0) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::string request;
    char buf[4096];
    // Read the head, then as much body as Content-Length says.
    while (true) {
      pollfd c{fd, POLLIN, 0};
      if (::poll(&c, 1, 2000) <= 0) break;
      const auto n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      request.append(buf, static_cast<std::size_t>(n));
      const auto end = request.find("\r\n\r\n");
      if (end == std::string::npos) continue;
      std::size_t length = 0;
      for (const char* name : {"Content-Length: ", "content-length: "}) {
        if (auto at = request.find(name); at != std::string::npos && at < end) {
          length = std::stoul(request.substr(at + std::string(name).size()));
        }
      }
      // The 4 is the blank line: with end at 100 and a Content-Length of 20, reading stops at 124
      // bytes.
      if (request.size() >= end + 4 + length) break;
    }
    {
      // Recorded before the answer goes out, so a client holding its response already finds the
      // request in requests().
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    const std::string answer = "HTTP/1.1 " + std::to_string(status_) +
                               " X\r\nContent-Type: application/json\r\n"
                               "Content-Length: " +
                               std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n" +
                               body_;
    (void)::write(fd, answer.data(), answer.size());
    ::close(fd);
  }
}

}  // namespace pelko::test

/*
 * Sends each HTTP request over a fresh loopback connection and splits the raw answer into status,
 * headers and body. The request asks the server to close, because the reader takes the end of the
 * stream as the end of the answer and decodes no body framing. The session cookie carries over
 * between calls: an answer may set or clear it, and later requests send it, so signing in comes
 * before routes that need a session.
 */
#include "account_client.hpp"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <stdexcept>

#include <gtest/gtest.h>

#include "auth/crypto.hpp"

namespace pelko::test {

namespace {

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string round_trip(int port, const std::string& request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot connect to the service");
  }
  // The kernel may take only part of the request at a time. MSG_NOSIGNAL turns a closed peer into
  // an error instead of SIGPIPE, and the answer is still read after such a break.
  std::size_t sent = 0;
  while (sent < request.size()) {
    const auto n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  std::string answer;
  char buf[16384];
  while (true) {
    pollfd p{fd, POLLIN, 0};
    // Ten seconds bound each wait, not the whole answer; on a time-out, whatever has arrived so
    // far is returned.
    if (::poll(&p, 1, 10000) <= 0) break;
    const auto n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    answer.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return answer;
}

}  // namespace

std::string Reply::header(const std::string& lower_name) const {
  const auto it = headers.find(lower_name);
  return it == headers.end() ? std::string() : it->second;
}

// Parsing without exceptions: a body that is not JSON gives a discarded value, which is no object,
// so error_code() answers empty for it.
nlohmann::json Reply::json() const { return nlohmann::json::parse(body, nullptr, false); }

std::string Reply::error_code() const {
  const auto doc = json();
  if (doc.is_object() && doc.contains("error") && doc["error"].is_object() &&
      doc["error"].contains("code") && doc["error"]["code"].is_string()) {
    return doc["error"]["code"];
  }
  return {};
}

Reply AccountClient::send(const std::string& method, const std::string& target,
                          const std::string& body,
                          std::multimap<std::string, std::string> headers) {
  std::string request =
      method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  if (!session_.empty()) headers.emplace("Cookie", "pelko_session=" + session_);
  for (const auto& [name, value] : headers) request += name + ": " + value + "\r\n";
  // POST and PUT state a length of 0 even without a body.
  if (!body.empty() || method == "POST" || method == "PUT") {
    request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  }
  request += "\r\n" + body;
  const auto raw = round_trip(port_, request);

  Reply reply;
  const auto head_end = raw.find("\r\n\r\n");
  // "HTTP/1.1 200" has 12 characters with the code at offset 9. Anything shorter, or without a
  // complete head, leaves status 0, which no expected status matches.
  if (raw.size() < 12 || head_end == std::string::npos) return reply;
  reply.status = std::stoi(raw.substr(9, 3));
  std::size_t line_start = raw.find("\r\n") + 2;
  while (line_start < head_end) {
    const auto line_end = raw.find("\r\n", line_start);
    const auto line = raw.substr(line_start, line_end - line_start);
    const auto colon = line.find(':');
    if (colon != std::string::npos) {
      auto value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      reply.headers.emplace(lower(line.substr(0, colon)), value);
    }
    line_start = line_end + 2;
  }
  reply.body = raw.substr(head_end + 4);
  // "pelko_session=" is 14 characters long: in "pelko_session=abc; Path=/" the semicolon is at 17,
  // so 3 characters are taken. Max-Age=0 is how a server deletes a cookie, so it empties the
  // session.
  for (auto [it, end] = reply.headers.equal_range("set-cookie"); it != end; ++it) {
    const auto& cookie = it->second;
    if (!cookie.starts_with("pelko_session=")) continue;
    const auto value = cookie.substr(14, cookie.find(';') - 14);
    session_ = cookie.find("Max-Age=0") != std::string::npos ? std::string() : value;
  }
  return reply;
}

Reply AccountClient::sign_in(const std::string& email, const std::string& password,
                             const std::string& code) {
  auto b64 = base64url_encode(email + ":" + password);
  // Basic credentials use the standard alphabet with padding, so the two URL-safe characters are
  // mapped back and "=" fills up to a multiple of four: 6 characters get two.
  for (char& c : b64) c = c == '-' ? '+' : c == '_' ? '/' : c;
  while (b64.size() % 4 != 0) b64 += '=';
  std::multimap<std::string, std::string> headers = {{"Authorization", "Basic " + b64}};
  if (!code.empty()) headers.emplace("X-Support-2FA-Code", code);
  return send("POST", "/api/auth", "", headers);
}

nlohmann::json AccountClient::sign_up_and_in(const std::string& email,
                                             const std::string& password) {
  // EXPECT records a failure and carries on, so the listing is fetched even after a failed
  // sign-up.
  EXPECT_EQ(post("/api/sign-up", {{"login", email}, {"password", password}}).status, 201);
  EXPECT_EQ(sign_in(email, password).status, 200);
  return get("/api/pelko-api/agents").json();
}

}  // namespace pelko::test

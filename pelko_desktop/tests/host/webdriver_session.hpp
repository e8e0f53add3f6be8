/*
 * Starts a WebDriver process on a loopback port, asks it over HTTP to open the host binary, and
 * then runs scripts in the page. The constructor goes through the start-up in order (status poll,
 * session request, page load) and leaves a text in `error_` when the session or the page fails, so
 * read `error()` before running scripts. `invoke` builds a script for `run`; `run` and `execute`
 * both go through `command`, which reduces the driver's answer to one json value.
 */
#pragma once
// The real host started by WebKitWebDriver with its automation switch, and
// scripts run in its page.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <httplib.h>

#include <nlohmann/json.hpp>

#include "host_harness.hpp"

namespace pelko::test {

using nlohmann::json;

inline int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  // Closed before returning, because the driver has to bind this same port itself.
  close(fd);
  return ntohs(addr.sin_port);
}

class DrivenHost {
 public:
  // `env` is the environment of the driver, which the host inherits.
  explicit DrivenHost(const std::vector<std::string>& env, const fs::path& log)
      : port_(free_port()),
        driver_({"/usr/bin/WebKitWebDriver", "--port=" + std::to_string(port_)}, env, log),
        client_("127.0.0.1", port_) {
    client_.set_read_timeout(60, 0);
    wait_until([&] { return client_.Get("/status") != nullptr; }, std::chrono::seconds(10));
    const json caps = {{"capabilities",
                        {{"alwaysMatch",
                          {{"webkitgtk:browserOptions",
                            {{"binary", PELKO_BINARY}, {"args", {"--automation"}}}}}}}}};
    auto res = client_.Post("/session", caps.dump(), "application/json");
    if (!res || res->status != 200) {
      error_ = "could not start a session: " + (res ? res->body : std::string("no answer")) + "\n" +
               driver_.stderr_text();
      return;
    }
    session_ = json::parse(res->body)["value"]["sessionId"].get<std::string>();
    // A failed script yields an object or a text, hence the array check. A blank page can be
    // complete too, so the scheme is checked as well.
    const bool loaded = wait_until([&] {
      json state = execute("return [document.readyState, location.href];");
      return state.is_array() && state[0] == "complete" && state[1].get<std::string>().starts_with("pelko://");
    });
    if (!loaded) error_ = "the page did not load: " + execute("return location.href").dump();
  }
  ~DrivenHost() {
    // An empty id means no session was opened, so there is nothing to delete.
    if (!session_.empty()) client_.Delete("/session/" + session_);
  }

  const std::string& error() const { return error_; }

  json execute(const std::string& script) {
    return command("/execute/sync", {{"script", script}, {"args", json::array()}});
  }

  // Runs the body of an async function; answers {ok, value} or {ok: false, error}.
  json run(const std::string& body) {
    // The driver appends its callback as the last argument. `undefined` becomes null because JSON
    // would drop the `value` key.
    const std::string script =
        "const done = arguments[arguments.length - 1];"
        "(async () => {" + body + "})().then("
        "v => done({ok: true, value: v === undefined ? null : v}),"
        "e => done({ok: false, error: e instanceof Error ? 'Error: ' + e.message : e}));";
    return command("/execute/async", {{"script", script}, {"args", json::array()}});
  }

  json invoke(const std::string& cmd, const json& args = json::object()) {
    // `dump` quotes and escapes both parts, so they are valid JavaScript literals.
    return run("return await window.__PELKO__.invoke(" + json(cmd).dump() + ", " + args.dump() + ");");
  }

 private:
  json command(const std::string& path, const json& body) {
    auto res = client_.Post("/session/" + session_ + path, body.dump(), "application/json");
    if (!res) return json("no answer from the driver");
    auto parsed = json::parse(res->body, nullptr, false);
    return parsed.is_object() ? parsed["value"] : json(res->body);
  }

  // Declaration order matters: the port initialises both the driver and the client.
  int port_;
  Child driver_;
  httplib::Client client_;
  std::string session_;
  std::string error_;
};

}  // namespace pelko::test

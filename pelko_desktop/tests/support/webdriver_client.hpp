#pragma once
// The real host started by WebKitWebDriver with its automation switch, and
// scripts run in its page.
// Include before any X11 header: its macros clash with httplib's names.
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/child_process.hpp"
#include "support/ports.hpp"
#include "support/wait_until.hpp"

namespace pelko::test {

namespace fs = std::filesystem;
using nlohmann::json;

class WebDriverSession {
 public:
  // How run() reports a rejected promise: the page tests also check what
  // kind of value the page rejected with.
  enum class Rejections { kErrorOnly, kErrorAndType };

  // `env` is the environment of the driver, which the host (`binary`) inherits.
  WebDriverSession(const std::string& binary, const std::vector<std::string>& env,
                   const fs::path& log, Rejections rejections = Rejections::kErrorOnly)
      : rejections_(rejections),
        port_(free_port()),
        driver_({"/usr/bin/WebKitWebDriver", "--port=" + std::to_string(port_)}, env, log),
        client_("127.0.0.1", port_) {
    client_.set_read_timeout(60, 0);
    wait_until([&] { return client_.Get("/status") != nullptr; }, std::chrono::seconds(10));
    const json caps = {
        {"capabilities",
         {{"alwaysMatch",
           {{"webkitgtk:browserOptions", {{"binary", binary}, {"args", {"--automation"}}}}}}}}};
    auto res = client_.Post("/session", caps.dump(), "application/json");
    if (!res || res->status != 200) {
      error_ = "could not start a session: " + (res ? res->body : std::string("no answer")) + "\n" +
               driver_.stderr_text();
      return;
    }
    session_ = json::parse(res->body)["value"]["sessionId"].get<std::string>();
    const bool loaded = wait_until([&] {
      json state = execute("return [document.readyState, location.href];");
      return state.is_array() && state[0] == "complete" &&
             state[1].get<std::string>().starts_with("pelko://");
    });
    if (!loaded) error_ = "the page did not load: " + execute("return location.href").dump();
  }
  ~WebDriverSession() { end(); }
  WebDriverSession(const WebDriverSession&) = delete;
  WebDriverSession& operator=(const WebDriverSession&) = delete;

  const std::string& error() const { return error_; }
  Child& driver() { return driver_; }

  // Ends the session, which closes the page and so ends the host.
  void end() {
    if (!session_.empty()) client_.Delete("/session/" + session_);
    session_.clear();
  }

  json execute(const std::string& script) {
    return command("/execute/sync", {{"script", script}, {"args", json::array()}});
  }

  // Runs the body of an async function; answers {ok, value} or {ok: false,
  // error} (and `type` with kErrorAndType).
  json run(const std::string& body) {
    const std::string rejected =
        rejections_ == Rejections::kErrorAndType
            ? "e => done({ok: false, error: e instanceof Error ? 'Error: ' + e.message : e,"
              "           type: typeof e}));"
            : "e => done({ok: false, error: e instanceof Error ? 'Error: ' + e.message : e}));";
    const std::string script =
        "const done = arguments[arguments.length - 1];"
        "(async () => {" +
        body +
        "})().then("
        "v => done({ok: true, value: v === undefined ? null : v})," +
        rejected;
    return command("/execute/async", {{"script", script}, {"args", json::array()}});
  }

  json invoke(const std::string& cmd, const json& args = json::object()) {
    return run("return await window.__PELKO__.invoke(" + json(cmd).dump() + ", " + args.dump() +
               ");");
  }

  // A real click (a user gesture to the page) on the first element matching
  // the CSS selector; the driver's answer value (null on success).
  json click(const std::string& selector) {
    json found = command("/element", {{"using", "css selector"}, {"value", selector}});
    if (!found.is_object() || found.empty()) return found;
    const std::string element = found.begin().value().get<std::string>();
    return command("/element/" + element + "/click", json::object());
  }

 private:
  json command(const std::string& path, const json& body) {
    auto res = client_.Post("/session/" + session_ + path, body.dump(), "application/json");
    if (!res) return json("no answer from the driver");
    auto parsed = json::parse(res->body, nullptr, false);
    return parsed.is_object() ? parsed["value"] : json(res->body);
  }

  Rejections rejections_;
  int port_;
  Child driver_;
  httplib::Client client_;
  std::string session_;
  std::string error_;
};

}  // namespace pelko::test

#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/platform/command_service.hpp"
#include "core/platform/main_thread.hpp"
#include "core/url_scope.hpp"

namespace pelko {

// The page's HTTP client (plugin "http"): requests leave the process through
// libcurl with a cookie store of their own, never the webview's.
//
// All transfers run on one worker thread around a curl multi handle; the
// worker owns every request and body, so the main thread only queues
// commands. Replies always reach the page through MainThread::post.
class HttpBridge : public CommandService {
 public:
  // cookie_file: the Netscape-format store (".cookies" in the cache folder);
  // its folder is created, it is loaded now and kept at mode 0600.
  HttpBridge(UrlScope scope, std::filesystem::path cookie_file, MainThread& main_thread);
  ~HttpBridge() override;

  HttpBridge(const HttpBridge&) = delete;
  HttpBridge& operator=(const HttpBridge&) = delete;

  std::string_view plugin() const override { return "http"; }
  std::vector<std::string_view> operations() const override {
    return {"fetch", "fetch_send", "fetch_read_body", "fetch_cancel", "fetch_cancel_body"};
  }
  void invoke(std::string_view operation, const ArgReader& args, const CommandOrigin& origin,
              CommandReply reply) override;

  // Bodies pause their transfer once this much is queued and unread.
  static constexpr std::size_t kMaxQueuedBody = 4 * 1024 * 1024;

  struct Worker;  // the worker thread's state; defined in the .cpp

 private:
  void enqueue(std::function<void(Worker&)> command);
  void reject(CommandReply reply, CommandError error);

  UrlScope scope_;
  MainThread& main_;
  std::atomic<std::uint64_t> next_id_{1};
  std::unique_ptr<Worker> worker_;
  std::thread thread_;
};

// The bridge's cookie store inside a cache folder.
inline std::filesystem::path cookie_store_in(const std::filesystem::path& cache_dir) {
  return cache_dir / ".cookies";
}

}  // namespace pelko

#pragma once
// Shared test fixtures: a temporary folder, the service running in-process on
// a free loopback port, raw socket requests and child processes.
#include <httplib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "config/config.hpp"
#include "app/server.hpp"
#include "store/sqlite_store.hpp"

namespace pelko::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class LiveService {
 public:
  using Setup = std::function<void(HttpServer&)>;
  explicit LiveService(Setup setup = {}, std::function<void(Config&)> configure = {});
  ~LiveService();

  httplib::Client client() const;
  int port() const { return port_; }
  Store& store() { return *store_; }
  HttpServer& server() { return *server_; }
  const Config& config() const { return config_; }
  // Lines are written after the answer is sent; waits (briefly) for `at_least`.
  std::vector<std::string> log_lines(std::size_t at_least = 0);

 private:
  TempDir dir_;
  Config config_;
  std::unique_ptr<SqliteStore> store_;
  std::mutex log_mutex_;
  std::vector<std::string> log_;
  std::unique_ptr<HttpServer> server_;
  int port_ = 0;
  std::thread thread_;
};

// Sends `request` as it stands and returns everything the server answers
// until it closes the connection or stops sending.
std::string raw_request(int port, const std::string& request);

// One client connection driven byte by byte, for what a normal client
// library would never send.
class RawConnection {
 public:
  explicit RawConnection(int port);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return fd_ >= 0; }
  // False when the peer has closed or reset the connection.
  bool send(std::string_view bytes);
  // One complete answer (head and Content-Length body), or what arrived
  // before the deadline or the close.
  std::string read_answer(int timeout_ms = 3000);
  // Waits for the peer to close; false when it is still open at the deadline.
  bool wait_closed(int timeout_ms);

 private:
  int fd_ = -1;
  std::string pending_;
};

struct ProcessResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

ProcessResult run_process(const std::vector<std::string>& args, const std::string& input = {});

struct Spawned {
  int pid = -1;
  int stderr_fd = -1;
};
Spawned spawn_with_stderr(const std::vector<std::string>& args);
// Reads the child's standard error until a line contains `needle` (or a
// time-out); returns what was read.
std::string read_until(int fd, const std::string& needle, int timeout_ms);
// Exit status, or -1 when the child did not exit within the time-out.
int wait_exit(int pid, int timeout_ms);

nlohmann::json parse(const std::string& body);

}  // namespace pelko::test

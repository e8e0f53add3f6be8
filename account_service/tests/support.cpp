/*
 * Runs the service inside the test process and gives tests raw sockets and child processes to work
 * with. LiveService prepares its config and store in a temporary folder, binds, and then serves on
 * its own thread until the destructor stops and joins it. The socket readers take an HTTP answer
 * as complete once the head and the bytes named by Content-Length are there, and give up after a
 * time limit. For child processes, spawn_with_stderr returns a pid and a pipe end that read_until
 * and wait_exit then work on; closing that pipe end is left to the caller.
 */
#include "support.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <cstdlib>
#include <stdexcept>

#include "auth/password.hpp"

// Handed to posix_spawn so that children inherit the environment of the test process.
extern char** environ;

namespace pelko::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "pelko-account-test-XXXXXX").string();
  // mkdtemp creates the folder and writes the chosen name over the X's in place, which is why the
  // pattern is a mutable string.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload reports a failed delete without throwing, since an exception leaving a
  // destructor would end the process.
  fs::remove_all(path_, ec);
}

LiveService::LiveService(Setup setup, std::function<void(Config&)> configure) {
  if (!init_crypto()) throw std::runtime_error("libsodium");
  config_.host = "127.0.0.1";
  // Port 0 lets the system choose a free port; bind() below returns the one it got.
  config_.port = 0;
  config_.data_dir = dir_.path();
  config_.database = dir_.path() / "account.db";
  config_.uploads_dir = dir_.path() / "uploads";
  // Runs after the defaults, so a test can override them, and before the store and server are made
  // from the config.
  if (configure) configure(config_);
  auto store = SqliteStore::open(config_.database.string());
  if (!store) throw std::runtime_error(store.error());
  store_ = std::move(*store);
  // The server refers to *store_, so the store must outlive it; the members are declared in an
  // order that destroys the server first. The log callback takes the lock because the server runs
  // on another thread than the reader in log_lines.
  server_ = std::make_unique<HttpServer>(config_, *store_, [this](const std::string& line) {
    std::lock_guard lock(log_mutex_);
    log_.push_back(line);
  });
  if (setup) setup(*server_);
  auto port = server_->bind();
  if (!port) throw std::runtime_error(port.error());
  port_ = *port;
  thread_ = std::thread([this] { (void)server_->run(); });
  // Waits up to 500 times 5 ms, about 2.5 seconds, for the server thread to report that it is
  // running.
  for (int i = 0; i < 500 && !server_->running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

LiveService::~LiveService() {
  // run() has to return before the join can finish, and the thread must be joined before its
  // destructor, which would otherwise terminate the process.
  server_->stop();
  thread_.join();
}

httplib::Client LiveService::client() const {
  httplib::Client client("127.0.0.1", port_);
  client.set_read_timeout(5, 0);
  client.set_connection_timeout(2, 0);
  return client;
}

std::vector<std::string> LiveService::log_lines(std::size_t at_least) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < deadline) {
    {
      // The lock is held only for the look and the copy. Keeping it during the sleep would block
      // the log callback that this loop is waiting for.
      std::lock_guard lock(log_mutex_);
      if (log_.size() >= at_least) return log_;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::lock_guard lock(log_mutex_);
  return log_;
}

std::string raw_request(int port, const std::string& request) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return {};
  }
  (void)!write(fd, request.data(), request.size());
  std::string answer;
  char buf[4096];
  while (true) {
    pollfd p{fd, POLLIN, 0};
    // The two seconds apply to each wait and start again whenever bytes arrive, so they limit
    // silence and not the whole exchange.
    if (poll(&p, 1, 2000) <= 0) break;
    const auto n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    answer.append(buf, static_cast<std::size_t>(n));
    // Stop at the end of the first complete answer.
    const auto head_end = answer.find("\r\n\r\n");
    if (head_end == std::string::npos) continue;
    std::size_t length = 0;
    std::smatch m;
    const std::string head = answer.substr(0, head_end);
    if (std::regex_search(head, m, std::regex("Content-Length: (\\d+)", std::regex::icase))) {
      length = std::stoul(m[1]);
    }
    // The 4 is the blank line's "\r\n\r\n": with head_end at 100 and a length of 20, the answer is
    // complete at 124 bytes. Without Content-Length it is complete at the end of the head.
    if (answer.size() >= head_end + 4 + length) break;
  }
  close(fd);
  return answer;
}

RawConnection::RawConnection(int port) {
  fd_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd_);
    // Marks the connection as failed, so connected() is false and the destructor does not close
    // the descriptor again.
    fd_ = -1;
  }
}

RawConnection::~RawConnection() {
  if (fd_ >= 0) close(fd_);
}

bool RawConnection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // The system may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a
    // closed peer into an error return instead of a SIGPIPE that would kill the test.
    const auto n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

namespace {

// The length of the first complete answer in `data`, or 0 when incomplete.
std::size_t complete_answer(const std::string& data) {
  const auto head_end = data.find("\r\n\r\n");
  if (head_end == std::string::npos) return 0;
  std::size_t length = 0;
  std::smatch m;
  const std::string head = data.substr(0, head_end);
  // The leading line break ties the match to the start of a header line, so a name that merely
  // ends in Content-Length does not count.
  if (std::regex_search(head, m, std::regex("\r\nContent-Length: *(\\d+)", std::regex::icase))) {
    length = std::stoul(m[1]);
  }
  const auto total = head_end + 4 + length;
  return data.size() >= total ? total : 0;
}

}  // namespace

std::string RawConnection::read_answer(int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  char buf[8192];
  // Bytes left from the last call are looked at first, so a second answer that arrived along with
  // the first is returned without touching the socket.
  while (complete_answer(pending_) == 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) break;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) break;
    const auto n = read(fd_, buf, sizeof buf);
    if (n <= 0) break;
    pending_.append(buf, static_cast<std::size_t>(n));
  }
  auto size = complete_answer(pending_);
  if (size == 0) size = pending_.size();
  std::string answer = pending_.substr(0, size);
  // Removes only what is returned; bytes past the first answer stay for the next call.
  pending_.erase(0, size);
  return answer;
}

bool RawConnection::wait_closed(int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  char buf[8192];
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    const auto n = read(fd_, buf, sizeof buf);
    // Zero is an orderly close and a negative result an error such as a reset; both count as
    // closed. Bytes read before that are thrown away.
    if (n <= 0) return true;
  }
}

namespace {

// The pointers refer to the strings in args, which must outlive the result. The closing null
// pointer marks the end of the list for posix_spawn.
std::vector<char*> argv_of(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// Does a single read and adds nothing at end of file or on an error. Callers compare the size
// before and after to notice the end.
void drain(int fd, std::string& into) {
  char buf[4096];
  const auto n = read(fd, buf, sizeof buf);
  if (n > 0) into.append(buf, static_cast<std::size_t>(n));
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& args, const std::string& input) {
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  // The child keeps only the copies at 0, 1 and 2. If it also held in[1], it would never see the
  // end of its own input.
  for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
    posix_spawn_file_actions_addclose(&actions, fd);
  }
  auto argv = argv_of(args);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent gives up the child's ends, because out[0] and err[0] reach end of file only when no
  // process holds the write ends open.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (rc != 0) throw std::runtime_error("posix_spawn failed");
  (void)!write(in[1], input.data(), input.size());
  close(in[1]);
  ProcessResult result;
  bool out_open = true, err_open = true;
  while (out_open || err_open) {
    // poll skips negative descriptors, so a stream that has ended is left out while the other is
    // still read.
    pollfd fds[2] = {{out_open ? out[0] : -1, POLLIN, 0}, {err_open ? err[0] : -1, POLLIN, 0}};
    if (poll(fds, 2, 30000) <= 0) break;
    if (fds[0].revents != 0) {
      const auto before = result.out.size();
      drain(out[0], result.out);
      if (result.out.size() == before) out_open = false;
    }
    if (fds[1].revents != 0) {
      const auto before = result.err.size();
      drain(err[0], result.err);
      if (result.err.size() == before) err_open = false;
    }
  }
  close(out[0]);
  close(err[0]);
  result.exit_code = wait_exit(pid, 30000);
  return result;
}

Spawned spawn_with_stderr(const std::vector<std::string>& args) {
  int err[2];
  if (pipe(err) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child gets an empty standard input and keeps the parent's standard output; only standard
  // error goes to the pipe.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  posix_spawn_file_actions_addclose(&actions, err[1]);
  auto argv = argv_of(args);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(err[1]);
  if (rc != 0) throw std::runtime_error("posix_spawn failed");
  return {pid, err[0]};
}

std::string read_until(int fd, const std::string& needle, int timeout_ms) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // Waits for a newline after the needle as well, so the rest of that line, such as a port number
  // printed behind it, is not cut off.
  while (text.find(needle) == std::string::npos ||
         text.find('\n', text.find(needle)) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) break;
    const auto before = text.size();
    drain(fd, text);
    if (text.size() == before) break;
  }
  return text;
}

int wait_exit(int pid, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    // A child killed by a signal gives 128 plus its number, as shells do: signal 9 becomes 137.
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Out of time: the child is killed and then waited for without a limit, so that it does not
  // remain as a zombie.
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

nlohmann::json parse(const std::string& body) {
  // Malformed text gives a discarded value instead of an exception.
  return nlohmann::json::parse(body, nullptr, false);
}

}  // namespace pelko::test

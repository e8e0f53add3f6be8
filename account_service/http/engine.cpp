#include "http/engine.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cerrno>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "http/errors.hpp"
#include "util/text.hpp"

namespace pelko::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// After a refusal the client may still be sending; reading it away for a
// moment before closing keeps the kernel from resetting the connection and
// destroying the answer before the client reads it.
constexpr auto kLingerTime = std::chrono::milliseconds(1000);

// Bodies up to this size are copied behind the head and sent in one piece.
constexpr std::size_t kInlineBodyBytes = 4096;

std::string lower_trimmed(std::string_view value) { return text::lower(text::trim_blanks(value)); }

// No body may follow these statuses, nor a length be announced for one.
bool bodiless(int status) { return status / 100 == 1 || status == 204 || status == 304; }

// The status line and header block of an answer. Written directly rather
// than through a message object: every answer pays for this, and its form is
// simple. The engine alone decides framing (length, connection).
// Written into `out`, whose buffer a connection reuses from answer to answer.
// A streamed body is sent chunked: its length is not known up front.
void write_answer_head(std::string& out, const Response& res, bool keep, std::size_t length,
                       bool chunked = false) {
  out.clear();
  out += "HTTP/1.1 ";
  out += std::to_string(res.status);
  out += ' ';
  const auto reason =
      bhttp::obsolete_reason(bhttp::int_to_status(static_cast<unsigned>(res.status)));
  out.append(reason.data(), reason.size());
  out += "\r\n";
  bool has_type = false;
  for (const auto& [name, value] : res.headers) {
    if (beast::iequals(name, "Content-Length") || beast::iequals(name, "Transfer-Encoding") ||
        beast::iequals(name, "Connection")) {
      continue;
    }
    has_type = has_type || beast::iequals(name, "Content-Type");
    out += name;
    out += ": ";
    out += value;
    out += "\r\n";
  }
  if (!has_type && !res.content_type.empty()) {
    out += "Content-Type: ";
    out += res.content_type;
    out += "\r\n";
  }
  if (!keep) out += "Connection: close\r\n";
  if (chunked) {
    out += "Transfer-Encoding: chunked\r\n";
  } else if (!bodiless(res.status)) {
    out += "Content-Length: ";
    out += std::to_string(length);
    out += "\r\n";
  }
  out += "\r\n";
}

}  // namespace

struct Engine::State {
  EngineLimits limits;
  BodyLimit body_limit;
  Dispatch dispatch;
  Completed completed;

  std::mutex per_address_mutex;
  std::unordered_map<std::string, std::size_t> per_address;

  // Guards posting into the I/O context from other threads against its end.
  std::shared_mutex alive_mutex;
  bool alive = true;
  std::atomic<bool> running{false};
  std::atomic<bool> stop_requested{false};

  std::unique_ptr<asio::io_context> ioc;
  std::unique_ptr<tcp::acceptor> acceptor;
  std::unique_ptr<asio::steady_timer> accept_retry;
  tcp::endpoint peer;  // of the connection being accepted

  bool admit(const std::string& address) {
    std::lock_guard lock(per_address_mutex);
    auto& count = per_address[address];
    if (count >= limits.max_connections_per_address) return false;
    ++count;
    return true;
  }

  void release(const std::string& address) {
    std::lock_guard lock(per_address_mutex);
    const auto it = per_address.find(address);
    if (it != per_address.end() && --it->second == 0) per_address.erase(it);
  }

  template <class Executor, class Fn>
  void post_if_alive(const Executor& executor, Fn&& fn) {
    // Already on the connection's strand (a nonblocking handler): the context
    // is running, so neither the lock nor a hop is needed.
    using Strand = asio::strand<asio::io_context::executor_type>;
    if (const auto* strand = executor.template target<Strand>();
        strand != nullptr && strand->running_in_this_thread()) {
      return std::forward<Fn>(fn)();
    }
    std::shared_lock lock(alive_mutex);
    if (alive) asio::dispatch(executor, std::forward<Fn>(fn));
  }
};

namespace {

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, Engine::State& state, std::string address, bool admitted)
      : socket_(std::move(socket)),
        timer_(socket_.get_executor()),
        state_(state),
        address_(std::move(address)),
        admitted_(admitted) {}

  ~Session() {
    if (stream_) stream_->mark_gone();
    if (admitted_) state_.release(address_);
  }

  // Called from the accept handler: nothing else can run on this connection's
  // strand yet, so it may start at once.
  void start() { begin(); }

 private:
  using Parser = bhttp::request_parser<bhttp::string_body>;

  const EngineLimits& limits() const { return state_.limits; }

  // One timer per connection watches a deadline that moves with each step.
  // Moving it later costs nothing: the timer, when it fires early, sleeps on
  // to the current deadline. Only a deadline earlier than the armed one
  // re-arms it. Sockets without per-operation timers spare each request a
  // timer start and cancel per read and write.
  void set_deadline(Clock::time_point deadline) {
    deadline_ = deadline;
    if (deadline < armed_) arm(deadline);
  }

  void arm(Clock::time_point at) {
    armed_ = at;
    timer_.expires_at(at);
    // Weak: a pending timer must not keep a finished connection alive.
    timer_.async_wait(
        [weak = weak_from_this(), generation = ++timer_generation_](beast::error_code ec) {
          const auto self = weak.lock();
          if (ec || !self || generation != self->timer_generation_) return;
          self->on_timer();
        });
  }

  void on_timer() {
    armed_ = Clock::time_point::max();
    if (deadline_ == Clock::time_point::max()) return;  // a handler is at work
    if (Clock::now() < deadline_) return arm(deadline_);
    // Pending reads and writes end with operation_aborted and close.
    beast::error_code ec;
    socket_.close(ec);
  }

  void begin() {
    beast::error_code ec;
    // Small answers on a kept-alive connection must not wait for an ACK.
    socket_.set_option(tcp::no_delay(true), ec);
    if (!admitted_) return refuse(errors::too_many_connections());
    // Armed once for the nearer of the two time-outs, the timer covers the
    // wait for the first request and that request's own deadline: a short
    // connection never re-arms it.
    arm(Clock::now() + std::min(limits().keep_alive_timeout, limits().request_timeout));
    wait_for_request();
  }

  // Between requests only the keep-alive time-out runs; the request time-out
  // starts with the first byte.
  void wait_for_request() {
    method_.clear();
    path_.clear();
    started_.reset();
    if (buffer_.size() > 0) return read_header();
    set_deadline(Clock::now() + limits().keep_alive_timeout);
    socket_.async_read_some(buffer_.prepare(4096),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              if (ec) return self->close_now();
                              self->buffer_.commit(n);
                              self->read_header();
                            });
  }

  void read_header() {
    started_ = Clock::now();
    parser_.emplace();
    parser_->header_limit(
        static_cast<std::uint32_t>(limits().max_url_bytes + limits().max_header_bytes + 64));
    // The route's limit is set once the header is in (on_header); a limit
    // here would refuse every declared body while the header is parsed.
    parser_->body_limit(boost::none);
    set_deadline(*started_ + limits().request_timeout);
    // Most requests arrive whole in one read: parse what is here at once
    // instead of a further round through the I/O context.
    while (buffer_.size() > 0 && !parser_->is_header_done()) {
      beast::error_code ec;
      const auto used = parser_->put(buffer_.data(), ec);
      buffer_.consume(used);
      if (ec == bhttp::error::need_more) break;
      if (ec) return on_header(ec);
      if (used == 0) break;
    }
    if (parser_->is_header_done()) return on_header({});
    bhttp::async_read_header(
        socket_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_header(ec); });
  }

  void on_header(beast::error_code ec) {
    if (ec) return on_read_error(ec);
    const auto& req = parser_->get();
    method_ = std::string(req.method_string());
    const auto target = req.target();
    path_ = url_decode(target.substr(0, target.find('?')), false);
    head_ = req.method() == bhttp::verb::head;

    if (target.size() > limits().max_url_bytes) return refuse(errors::for_status(414));
    std::size_t count = 0;
    std::size_t bytes = 0;
    for (const auto& field : req) {
      ++count;
      bytes += field.name_string().size() + field.value().size() + 4;
      // A line break or NUL inside a value could split one header into two
      // for whatever reads it after us.
      if (field.value().find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
        return refuse(errors::bad_request("Malformed header value."));
      }
    }
    if (count > limits().max_header_count || bytes > limits().max_header_bytes) {
      return refuse(errors::for_status(431));
    }
    if (const auto it = req.find(bhttp::field::content_encoding); it != req.end()) {
      if (lower_trimmed(it->value()) != "identity") return refuse(errors::unsupported_encoding());
    }
    const bool chunked = parser_->chunked();
    const auto length = parser_->content_length();
    const auto verb = req.method();
    const bool body_method =
        verb == bhttp::verb::post || verb == bhttp::verb::put || verb == bhttp::verb::patch;
    // Without a length the end of the body is the end of the connection.
    if (body_method && !chunked && !length) return refuse(errors::length_required());
    // Most requests carry no body: they spare the route lookup for its limit.
    if (!chunked && length.value_or(0) == 0) return dispatch();
    const std::size_t limit = state_.body_limit(method_, path_);
    if (length && *length > limit) return refuse(errors::payload_too_large(limit));
    body_limit_ = limit;
    parser_->body_limit(limit);
    if (parser_->is_done()) return dispatch();
    const auto expect = req.find(bhttp::field::expect);
    if (expect != req.end() && lower_trimmed(expect->value()) == "100-continue") {
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      return asio::async_write(socket_, asio::buffer(kContinue.data(), kContinue.size()),
                               [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                 if (ec) return self->close_now();
                                 self->read_body();
                               });
    }
    read_body();
  }

  void read_body() {
    bhttp::async_read(socket_, buffer_, *parser_,
                      [self = shared_from_this()](beast::error_code ec, std::size_t) {
                        if (ec) return self->on_read_error(ec);
                        self->dispatch();
                      });
  }

  void on_read_error(beast::error_code ec) {
    // A time-out has already closed the socket (operation_aborted); a closed
    // connection has no one to answer.
    if (ec == bhttp::error::end_of_stream || ec == asio::error::eof ||
        ec == asio::error::connection_reset || ec == asio::error::operation_aborted) {
      return close_now();
    }
    if (ec == bhttp::error::body_limit) {
      return refuse(errors::payload_too_large(body_limit_));
    }
    if (ec == bhttp::error::header_limit) {
      // Which part ran over: the request line, or the header lines after it.
      const auto data = buffer_.cdata();
      const std::string_view seen(static_cast<const char*>(data.data()), data.size());
      const auto line_end = seen.find('\n');
      const auto line = line_end == std::string_view::npos ? seen.size() : line_end;
      return refuse(errors::for_status(line > limits().max_url_bytes + 32 ? 414 : 431));
    }
    refuse(errors::bad_request("Malformed request."));
  }

  void dispatch() {
    // A handler may take its time; the client's patience is its own affair.
    set_deadline(Clock::time_point::max());
    auto& parsed = parser_->get();
    keep_alive_ = parsed.keep_alive();
    Request req;
    req.method = method_;
    req.target = std::string(parsed.target());
    req.path = path_;
    if (const auto q = req.target.find('?'); q != std::string::npos) {
      req.query = parse_query(std::string_view(req.target).substr(q + 1));
    }
    for (const auto& field : parsed) {
      req.headers.emplace(std::string(field.name_string()), std::string(field.value()));
    }
    req.body = std::move(parsed.body());
    req.remote_address = address_;
    parser_.reset();
    req.cancelled = std::make_shared<std::atomic<bool>>(false);
    const auto cancelled = req.cancelled;

    Responder done([self = shared_from_this()](Response res) {
      auto executor = self->socket_.get_executor();
      self->state_.post_if_alive(
          executor, [self, res = std::move(res)]() mutable { self->send(std::move(res), false); });
    });
    try {
      state_.dispatch(std::move(req), std::move(done));
    } catch (...) {
      // The Responder answers 500 when it is dropped uncalled.
    }
    // A handler that answered inline left nothing to cancel.
    if (!answered_) watch_for_hang_up(cancelled);
  }

  // While a handler works, a client that hangs up is noticed at once: the
  // socket turns readable and a peek finds the end of the stream.
  void watch_for_hang_up(const std::shared_ptr<std::atomic<bool>>& flag) {
    socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this(),
                                                weak = std::weak_ptr<std::atomic<bool>>(flag)](
                                                   beast::error_code ec) {
      const auto cancelled = weak.lock();
      if (ec || !cancelled) return;
      char byte = 0;
      const auto n = ::recv(self->socket_.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) cancelled->store(true);
    });
  }

  void refuse(const ApiError& error) {
    Response res;
    send_error(res, error);
    send(std::move(res), true);
  }

  void send(Response res, bool close) {
    answered_ = true;
    if (res.status >= 400 && res.body.empty()) send_error(res, errors::for_status(res.status));
    const bool keep = keep_alive_ && !close;
    if (bodiless(res.status)) res.body.clear();
    if (res.stream) {
      if (!head_ && !bodiless(res.status)) return send_stream(std::move(res), keep);
      res.stream->mark_gone();
    }
    write_answer_head(out_head_, res, keep, res.body.size());
    out_body_ = std::move(res.body);
    if (head_) out_body_.clear();  // the length stays that of the GET answer
    // A small body rides in the head's buffer: one plain send costs the
    // kernel less than a gathered one, and most answers are small.
    if (out_body_.size() <= kInlineBodyBytes) {
      out_head_ += out_body_;
      out_body_.clear();
    }
    const int status = res.status;
    set_deadline(Clock::now() + limits().request_timeout);
    // One write in flight per connection, so the buffers can live here.
    const std::array<asio::const_buffer, 2> buffers{asio::buffer(out_head_),
                                                    asio::buffer(out_body_)};
    asio::async_write(socket_, buffers,
                      [self = shared_from_this(), keep, status](beast::error_code ec, std::size_t) {
                        self->on_written(ec, keep, status);
                      });
  }

  // The head at once, then each piece the handler writes as one chunk, and
  // the last chunk when it ends the stream. One write is in flight at a time.
  void send_stream(Response res, bool keep) {
    stream_ = std::move(res.stream);
    stream_status_ = res.status;
    write_answer_head(out_head_, res, keep, 0, true);
    stream_writing_ = true;
    set_deadline(Clock::now() + limits().request_timeout);
    asio::async_write(socket_, asio::buffer(out_head_),
                      [self = shared_from_this(), keep](beast::error_code ec, std::size_t) {
                        self->stream_writing_ = false;
                        if (ec) return self->end_stream(ec, keep);
                        self->stream_->attach([weak = self->weak_from_this(), keep] {
                          const auto session = weak.lock();
                          if (!session) return;
                          session->state_.post_if_alive(session->socket_.get_executor(),
                                                        [session, keep] { session->pump(keep); });
                        });
                        self->pump(keep);
                      });
  }

  void pump(bool keep) {
    if (stream_writing_ || !stream_) return;
    auto pending = stream_->take();
    if (pending.bytes.empty() && !pending.ended) {
      // Waiting on the handler: the client's patience is its own affair.
      set_deadline(Clock::time_point::max());
      return;
    }
    out_body_.clear();
    if (!pending.bytes.empty()) {
      char size[20];
      const int n = std::snprintf(size, sizeof size, "%zx\r\n", pending.bytes.size());
      out_body_.append(size, static_cast<std::size_t>(n));
      out_body_ += pending.bytes;
      out_body_ += "\r\n";
    }
    if (pending.ended) out_body_ += "0\r\n\r\n";
    stream_writing_ = true;
    set_deadline(Clock::now() + limits().request_timeout);
    asio::async_write(socket_, asio::buffer(out_body_),
                      [self = shared_from_this(), keep, ended = pending.ended](beast::error_code ec,
                                                                               std::size_t) {
                        self->stream_writing_ = false;
                        if (ec || ended) return self->end_stream(ec, keep);
                        self->pump(keep);
                      });
  }

  void end_stream(beast::error_code ec, bool keep) {
    if (ec) stream_->mark_gone();
    stream_.reset();
    on_written(ec, keep, stream_status_);
  }

  void on_written(beast::error_code ec, bool keep, int status) {
    if (state_.completed) {
      std::optional<std::chrono::microseconds> duration;
      if (started_) {
        duration = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - *started_);
      }
      state_.completed(method_, path_, status, duration);
    }
    if (ec) return close_now();
    if (!keep) return linger_close();
    keep_alive_ = false;
    head_ = false;
    answered_ = false;
    wait_for_request();
  }

  void linger_close() {
    beast::error_code ec;
    socket_.shutdown(tcp::socket::shutdown_send, ec);
    if (ec) return close_now();
    set_deadline(Clock::now() + kLingerTime);
    drain();
  }

  void drain() {
    // Only a closing connection drains, so only it pays for the buffer.
    if (!discard_) discard_ = std::make_unique_for_overwrite<std::array<char, 16 * 1024>>();
    socket_.async_read_some(asio::buffer(*discard_),
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec) return self->close_now();
                              self->drain();
                            });
  }

  void close_now() {
    // Closing the last descriptor ends the connection; a shutdown first
    // would only cost every connection one more system call.
    beast::error_code ec;
    socket_.close(ec);
    timer_.cancel();
  }

  tcp::socket socket_;
  asio::steady_timer timer_;
  Clock::time_point deadline_ = Clock::time_point::max();
  Clock::time_point armed_ = Clock::time_point::max();
  std::uint64_t timer_generation_ = 0;
  Engine::State& state_;
  std::string address_;
  bool admitted_;
  beast::flat_buffer buffer_;
  std::optional<Parser> parser_;
  std::string method_;
  std::string path_;
  std::optional<Clock::time_point> started_;
  bool keep_alive_ = false;
  bool head_ = false;
  bool answered_ = false;
  std::string out_head_;
  std::string out_body_;
  std::size_t body_limit_ = 0;
  std::unique_ptr<std::array<char, 16 * 1024>> discard_;
  std::shared_ptr<BodyStream> stream_;
  int stream_status_ = 200;
  bool stream_writing_ = false;
};

void accept_next(Engine::State& state) {
  // The peer's address comes with the accept itself (one accept is pending
  // at a time, so one endpoint serves), sparing each connection a lookup.
  state.acceptor->async_accept(
      asio::make_strand(*state.ioc), state.peer,
      [&state](beast::error_code ec, tcp::socket socket) {
        if (!state.acceptor->is_open()) return;
        if (ec) {
          // Out of descriptors, most likely: back off instead of spinning.
          state.accept_retry->expires_after(std::chrono::milliseconds(50));
          state.accept_retry->async_wait([&state](beast::error_code) {
            if (state.acceptor->is_open()) accept_next(state);
          });
          return;
        }
        auto address = state.peer.address().to_string();
        const bool admitted = state.admit(address);
        std::make_shared<Session>(std::move(socket), state, std::move(address), admitted)->start();
        accept_next(state);
      });
}

}  // namespace

Engine::Engine(EngineLimits limits, BodyLimit body_limit, Dispatch dispatch, Completed completed)
    : state_(std::make_shared<State>()) {
  state_->limits = limits;
  state_->body_limit = std::move(body_limit);
  state_->dispatch = std::move(dispatch);
  state_->completed = std::move(completed);
  state_->ioc = std::make_unique<asio::io_context>(std::max(1, limits.io_threads));
  state_->acceptor = std::make_unique<tcp::acceptor>(*state_->ioc);
  state_->accept_retry = std::make_unique<asio::steady_timer>(*state_->ioc);
}

Engine::~Engine() {
  stop();
  {
    std::unique_lock lock(state_->alive_mutex);
    state_->alive = false;
  }
  // Pending handlers (and the connections they hold) go with the context.
  state_->accept_retry.reset();
  state_->acceptor.reset();
  state_->ioc.reset();
}

Result<int> Engine::bind(const std::string& host, int port) {
  const auto where = host + ":" + std::to_string(port);
  beast::error_code ec;
  const auto address = asio::ip::make_address(host == "localhost" ? "127.0.0.1" : host, ec);
  if (ec) return fail("cannot listen on " + where + ": not an IP address");
  const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
  auto& acceptor = *state_->acceptor;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    beast::error_code ignored;
    acceptor.close(ignored);
    return fail("cannot listen on " + where + ": " + ec.message());
  }
  return static_cast<int>(acceptor.local_endpoint().port());
}

Status Engine::run() {
  if (!state_->acceptor->is_open()) return fail("the HTTP server is not bound");
  accept_next(*state_);
  state_->running = true;
  if (state_->stop_requested) stop();
  std::vector<std::thread> extra;
  for (int i = 1; i < state_->limits.io_threads; ++i) {
    extra.emplace_back([this] { state_->ioc->run(); });
  }
  state_->ioc->run();
  for (auto& thread : extra) thread.join();
  state_->running = false;
  return {};
}

void Engine::stop() {
  state_->stop_requested = true;
  if (state_->ioc) {
    asio::post(*state_->ioc, [state = state_.get()] {
      beast::error_code ec;
      state->acceptor->close(ec);
    });
    state_->ioc->stop();
  }
}

bool Engine::running() const { return state_->running; }

}  // namespace pelko::http

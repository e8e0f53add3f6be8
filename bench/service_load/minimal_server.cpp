/*
 * Answers HTTP requests on a loopback port with ready-made bytes looked up by request target. The
 * constructor binds, queues the first accept and only then starts the I/O threads; each accepted
 * socket gets a Session, which alternates between reading a request and writing an answer until
 * one of them fails. The destructor stops the context and joins the threads before Impl is
 * destroyed.
 */
#include "minimal_server.hpp"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <thread>
#include <vector>

namespace bench {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;

namespace {

const std::string kNotFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, const std::map<std::string, std::string>& answers)
      : socket_(std::move(socket)), answers_(answers) {}

  void start() {
    socket_.set_option(tcp::no_delay(true));
    read();
  }

 private:
  void read() {
    // Starts from an empty message so that no fields of the previous request remain. buffer_ is
    // kept, since it may already hold the start of the next request.
    request_ = {};
    bhttp::async_read(
        socket_, buffer_, request_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
          if (ec) return;
          const auto it = self->answers_.find(std::string(self->request_.target()));
          // Binds without a copy. The bytes must outlive the asynchronous write, which both the
          // map and kNotFound do.
          const std::string& answer = it == self->answers_.end() ? kNotFound : it->second;
          asio::async_write(self->socket_, asio::buffer(answer),
                            [self](beast::error_code ec, std::size_t) {
                              if (!ec) self->read();
                            });
        });
  }

  tcp::socket socket_;
  const std::map<std::string, std::string>& answers_;
  beast::flat_buffer buffer_;
  bhttp::request<bhttp::string_body> request_;
};

}  // namespace

struct MinimalServer::Impl {
  // Declared before ioc and so destroyed after it: handlers still pending at that point hold
  // sessions that refer to this map.
  std::map<std::string, std::string> answers;
  asio::io_context ioc;
  tcp::acceptor acceptor{ioc};
  std::vector<std::thread> threads;

  void accept() {
    // A strand per socket keeps the handlers of one session from running at the same time on
    // different I/O threads.
    acceptor.async_accept(asio::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
      if (!acceptor.is_open()) return;
      if (!ec) std::make_shared<Session>(std::move(socket), answers)->start();
      accept();
    });
  }
};

MinimalServer::MinimalServer(std::map<std::string, std::string> answers, int io_threads)
    : impl_(std::make_unique<Impl>()) {
  impl_->answers = std::move(answers);
  const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.set_option(asio::socket_base::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen(asio::socket_base::max_listen_connections);
  // Must come before the threads start: without pending work, run() would return at once.
  impl_->accept();
  for (int i = 0; i < io_threads; ++i) impl_->threads.emplace_back([this] { impl_->ioc.run(); });
}

MinimalServer::~MinimalServer() {
  impl_->ioc.stop();
  for (auto& thread : impl_->threads) thread.join();
}

int MinimalServer::port() const { return impl_->acceptor.local_endpoint().port(); }

}  // namespace bench

/*
 * Fakes a chat-completions endpoint whose behaviour a test switches by mode. The constructor
 * registers one POST handler, binds a port and runs the listener on its own thread. For each
 * request the handler first keeps the body and the Authorization header, then chooses the answer
 * by mode. The streaming modes give httplib a content provider, which runs after the handler has
 * returned and writes to the socket bit by bit. The waiting loops watch stopping_, which the
 * destructor sets before it stops the server and joins the thread.
 */
#include "fake_model_server.hpp"

#include <chrono>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace pelko::test {

namespace {

std::string completion_body(const std::string& text) {
  return nlohmann::json{
      {"id", "fake-1"},
      {"object", "chat.completion"},
      {"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", text}}}}}},
      {"usage", {{"prompt_tokens", 7}, {"completion_tokens", 5}}}}
      .dump();
}

// Ends with CRLF pairs, while the comment, usage and error events of the stream end with bare
// newlines, so a client has to accept both within one answer.
std::string delta_event(const std::string& text) {
  return "data: " +
         nlohmann::json{{"object", "chat.completion.chunk"},
                        {"choices", {{{"index", 0}, {"delta", {{"content", text}}}}}}}
             .dump() +
         "\r\n\r\n";
}

// Every piece of `events` is written on its own, cut at `sizes` in turn.
bool write_in_pieces(httplib::DataSink& sink, const std::string& events) {
  // The sizes repeat after 31 bytes and the last piece is trimmed to what is left: 10 bytes go out
  // as 1, 7 and 2.
  static constexpr std::size_t kSizes[] = {1, 7, 2, 13, 3, 5};
  std::size_t at = 0;
  for (std::size_t i = 0; at < events.size(); ++i) {
    const auto n = std::min(kSizes[i % std::size(kSizes)], events.size() - at);
    if (!sink.write(events.data() + at, n)) return false;
    at += n;
  }
  return true;
}

}  // namespace

// Each delta is valid UTF-8 by itself, but the two-byte and four-byte characters let the cuts of
// write_in_pieces() fall inside a character.
std::vector<std::string> FakeModelServer::stream_deltas() {
  return {"Stre", "amed \xD0\x9F\xD1\x80\xD0\xB8", "\xD0\xB2\xD0\xB5\xD1\x82 ",
          "answer \xF0\x9F\x98\x94", "."};
}

FakeModelServer::FakeModelServer(int first_port, int last_port) {
  server_.Post("/v1/chat/completions", [this](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard lock(mutex_);
      bodies_.push_back(req.body);
      authorizations_.push_back(req.get_header_value("Authorization"));
    }
    switch (mode_.load()) {
      case ModelMode::answer: {
        // The recording lock above is already released, so taking the mutex again cannot deadlock;
        // it guards answer_ against a concurrent set_answer().
        std::lock_guard lock(mutex_);
        res.set_content(completion_body(answer_), "application/json");
        return;
      }
      case ModelMode::slow:
        // Lasts about 4 seconds at most (200 times 20 ms), less when the server is being
        // destroyed.
        for (int i = 0; i < 200 && !stopping_; ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        res.set_content(completion_body("too late"), "application/json");
        return;
      case ModelMode::quota:
        res.status = 429;
        res.set_content(
            R"({"error":{"message":"You exceeded your current quota.","type":"insufficient_quota","code":"insufficient_quota"}})",
            "application/json");
        return;
      case ModelMode::server_error:
        res.status = 500;
        res.set_content(
            R"({"error":{"message":"   model overloaded, please retry   ","type":"server_error"}})",
            "application/json");
        return;
      case ModelMode::bad_key:
        res.status = 401;
        res.set_content(
            R"({"error":{"message":"Incorrect API key provided.","type":"invalid_request_error","code":"invalid_api_key"}})",
            "application/json");
        return;
      case ModelMode::forbidden:
        res.status = 403;
        res.set_content("Forbidden", "text/plain");
        return;
      case ModelMode::stream:
      case ModelMode::stream_error:
      case ModelMode::stream_close:
      case ModelMode::stream_stall: {
        // The provider gets its own copy of the mode, so a later set_mode() does not alter a
        // stream already under way.
        const auto mode = mode_.load();
        res.set_chunked_content_provider(
            "text/event-stream", [this, mode](std::size_t, httplib::DataSink& sink) {
              const auto deltas = stream_deltas();
              std::string events = ": warming up\n\n";
              // The full stream sends all five deltas, the broken ones only the first two. The
              // second ends on a whole character, so the text received until then is valid UTF-8.
              const std::size_t upto = mode == ModelMode::stream ? deltas.size() : 2;
              for (std::size_t i = 0; i < upto; ++i) events += delta_event(deltas[i]);
              if (mode == ModelMode::stream) {
                events +=
                    "data: {\"choices\":[],\"usage\":{\"prompt_tokens\":11,"
                    "\"completion_tokens\":6}}\n\ndata: [DONE]\n\n";
              }
              if (mode == ModelMode::stream_error)
                events += "data: {\"error\":{\"message\":\"model crashed mid-answer\"}}\n\n";
              if (!write_in_pieces(sink, events)) return false;
              // Returning false without done() makes httplib drop the connection before the final
              // chunk, so the client sees a truncated body.
              if (mode == ModelMode::stream_close) return false;  // hangs up, no [DONE]
              if (mode == ModelMode::stream_stall) {
                stall_started = true;
                // No more answer, only keep-alive comments, which fail soon
                // after the service hangs up.
                while (!stopping_ && sink.write(": ping\n\n", 8))
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
                // Reached after a failed write, and also when stopping_ ends the loop.
                stall_aborted = true;
                return false;
              }
              // Writes the closing chunk. stream_error passes here too: its failure is an event
              // inside a well-formed HTTP response.
              sink.done();
              return true;
            });
        return;
      }
      case ModelMode::gateway_timeout:
        res.status = 504;
        res.set_content(R"({"error":{"message":"upstream model timed out"}})", "application/json");
        return;
      case ModelMode::malformed:
        res.set_content(R"({"choices": [ {"message": )", "application/json");
        return;
      case ModelMode::long_answer:
        res.set_content(completion_body(std::string(kLongAnswerBytes, 'x')), "application/json");
        return;
      case ModelMode::trickle:
        res.set_chunked_content_provider(
            "application/json", [this](std::size_t, httplib::DataSink& sink) {
              trickle_started = true;
              // Sends for about 10 seconds at most (400 times 25 ms). Bytes keep arriving, but
              // spaces alone never form a JSON document, so only a limit on the whole call ends
              // the wait early.
              for (int i = 0; i < 400 && !stopping_; ++i) {
                if (!sink.write(" ", 1)) {
                  trickle_aborted = true;
                  return false;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
              }
              sink.done();
              return true;
            });
        return;
    }
  });
  // port_ stays 0 when every port of the range is taken, which the check below turns into an
  // exception.
  for (int port = first_port; port <= last_port; ++port) {
    if (server_.bind_to_port("127.0.0.1", port)) {
      port_ = port;
      break;
    }
  }
  if (port_ == 0) throw std::runtime_error("no free port for the fake model server");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // Gives the listener thread up to about a second (500 times 2 ms) to come up before the
  // constructor returns.
  for (int i = 0; i < 500 && !server_.is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

FakeModelServer::~FakeModelServer() {
  // Must come before the join: a handler still inside a slow, trickle or stall loop would
  // otherwise hold the server thread until that loop ran out.
  stopping_ = true;
  server_.stop();
  thread_.join();
}

void FakeModelServer::set_answer(std::string text) {
  std::lock_guard lock(mutex_);
  answer_ = std::move(text);
}

std::vector<std::string> FakeModelServer::bodies() {
  std::lock_guard lock(mutex_);
  return bodies_;
}

std::vector<std::string> FakeModelServer::authorizations() {
  std::lock_guard lock(mutex_);
  return authorizations_;
}

}  // namespace pelko::test

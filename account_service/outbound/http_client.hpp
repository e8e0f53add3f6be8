#pragma once
// The one way the service calls other HTTP servers (model providers,
// transcription, the Telegram Bot API). Every call gets the same guard rails:
// http and https only, no redirects (a key must never follow one to another
// host), time-outs, a cap on the answer size and a cancel flag that stops the
// transfer within a progress tick.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pelko/error.hpp"

namespace pelko::outbound {

enum class FailureKind {
  connect,             // the server refused, could not be reached, or no TLS session came about
  dns,                 // the host name did not resolve
  timeout,             // the connect or total time-out ran out
  first_byte_timeout,  // no byte of the body within the first-byte time-out
  cancelled,           // the cancel flag was set, or the chunk callback stopped
  too_large,           // the body grew past max_body_bytes
  other,
};

using Failure = Error<FailureKind>;

// One part of a multipart/form-data body.
struct FormPart {
  std::string name;
  std::string data;
  std::string filename;      // empty: a plain field
  std::string content_type;  // empty: none
};

struct HttpRequest {
  std::string method = "POST";  // "GET" or "POST"
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::string body;                  // sent as is (set Content-Type in headers)
  std::vector<FormPart> form;        // when not empty: a multipart body instead of `body`
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds total_timeout{120'000};
  // When set, a body whose first byte has not arrived by then fails with
  // first_byte_timeout, long before the total time-out.
  std::optional<std::chrono::milliseconds> first_byte_timeout;
  std::size_t max_body_bytes = 8 * 1024 * 1024;
  std::shared_ptr<std::atomic<bool>> cancelled;  // may be null
  // When set, the body is handed over piece by piece as it arrives instead of
  // being collected; returning false stops the transfer (cancelled).
  std::function<bool(std::string_view)> on_chunk;
  // When set, decides from the answer's status and Content-Type whether its
  // body goes to on_chunk; when it says no, the body is collected (an error
  // answer to a streaming request, say).
  std::function<bool(long status, std::string_view content_type)> chunks_for;
};

struct HttpResponse {
  long status = 0;
  std::string content_type;
  std::string body;      // empty when on_chunk consumed it
  bool chunked = false;  // the body went to on_chunk
};

using HttpResult = KindResult<HttpResponse, FailureKind>;

// Blocks until the answer is complete or the call fails. Safe from any
// thread; every call has its own handle.
HttpResult perform(const HttpRequest& request);

// Whether the failure is the server's silence rather than the network.
inline bool is_timeout(FailureKind kind) {
  return kind == FailureKind::timeout || kind == FailureKind::first_byte_timeout;
}

}  // namespace pelko::outbound

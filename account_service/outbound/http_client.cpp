/*
 * Performs one HTTP request with libcurl and returns the response or a failure with its kind. The
 * calling thread drives the transfer in a loop, which lets it check for cancellation and a silent
 * server between steps. Body bytes arrive in a callback on that same thread, which enforces the
 * size limit and either collects them or passes them to the request's reader. The callback can
 * only abort the transfer, so it records the reason in a shared struct, and that is read before
 * curl's own result code.
 */
#include "outbound/http_client.hpp"

#include <curl/curl.h>

#include <mutex>

namespace pelko::outbound {

namespace {

// How often the transfer loop looks at the cancel flag and the first-byte
// clock while the server is silent: a hang-up stops the call within this.
constexpr int kPollMs = 20;

// Requests may start on several threads at once; `call_once` makes the others wait until the
// global setup is complete.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct MimeDeleter {
  void operator()(curl_mime* m) const { curl_mime_free(m); }
};

// State shared between the body callback and `perform`. Curl holds a plain pointer to it, so it
// must outlive the transfer.
struct Transfer {
  const HttpRequest* request = nullptr;
  CURL* curl = nullptr;
  std::optional<bool> chunked;  // decided at the first byte of the body
  std::string body;
  std::size_t received = 0;
  bool too_large = false;
  bool stopped_by_reader = false;
};

// Curl treats any return value other than the number of bytes offered as an error and aborts the
// transfer.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const auto bytes = size * count;
  // A body of exactly the limit passes. With a limit of 1000 and 900 received, a piece of 200
  // makes 1100 and is refused whole.
  if (transfer->received + bytes > transfer->request->max_body_bytes) {
    transfer->too_large = true;
    return 0;  // stops the transfer
  }
  transfer->received += bytes;
  // Decided once, on the first piece, when the status and content type are already known. Without
  // `on_chunk` the body is collected; with it the body is streamed, unless `chunks_for` declines
  // this response.
  if (!transfer->chunked) {
    bool chunked = static_cast<bool>(transfer->request->on_chunk);
    if (chunked && transfer->request->chunks_for) {
      long status = 0;
      char* type = nullptr;
      curl_easy_getinfo(transfer->curl, CURLINFO_RESPONSE_CODE, &status);
      curl_easy_getinfo(transfer->curl, CURLINFO_CONTENT_TYPE, &type);
      chunked = transfer->request->chunks_for(status, type != nullptr ? type : "");
    }
    transfer->chunked = chunked;
  }
  if (*transfer->chunked) {
    if (!transfer->request->on_chunk(std::string_view(data, bytes))) {
      transfer->stopped_by_reader = true;
      return 0;
    }
  } else {
    transfer->body.append(data, bytes);
  }
  return bytes;
}

std::unexpected<Failure> failed(FailureKind kind, std::string message, std::string detail = {}) {
  return fail_with(kind, std::move(message), std::move(detail));
}

// Releases the easy handle from the multi handle before either is freed.
struct Attached {
  CURLM* multi;
  CURL* easy;
  ~Attached() { curl_multi_remove_handle(multi, easy); }
};

}  // namespace

HttpResult perform(const HttpRequest& request) {
  init_curl_once();
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!easy || !multi) return failed(FailureKind::other, "Cannot start an HTTP request.");
  CURL* c = easy.get();

  std::unique_ptr<curl_slist, ListDeleter> headers;
  for (const auto& line : request.headers) {
    // On failure curl returns null and leaves the old list intact, so `headers` keeps owning it
    // until the append has succeeded. The old pointer is then released, not freed, because the new
    // list contains the same nodes.
    curl_slist* appended = curl_slist_append(headers.get(), line.c_str());
    if (appended == nullptr) return failed(FailureKind::other, "Cannot start an HTTP request.");
    (void)headers.release();
    headers.reset(appended);
  }
  std::unique_ptr<curl_mime, MimeDeleter> form;
  // A non-empty form is sent as a multipart POST whatever the method says. Otherwise only "POST"
  // sends the body, and any other method goes out as GET.
  if (!request.form.empty()) {
    form.reset(curl_mime_init(c));
    for (const auto& part : request.form) {
      curl_mimepart* p = curl_mime_addpart(form.get());
      curl_mime_name(p, part.name.c_str());
      curl_mime_data(p, part.data.data(), part.data.size());
      if (!part.filename.empty()) curl_mime_filename(p, part.filename.c_str());
      if (!part.content_type.empty()) curl_mime_type(p, part.content_type.c_str());
    }
    curl_easy_setopt(c, CURLOPT_MIMEPOST, form.get());
  } else if (request.method == "POST") {
    // Curl does not copy this body; it reads from `request`, which lives until the call returns.
    // The explicit size lets the body contain zero bytes.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  } else {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  }

  Transfer transfer;
  transfer.request = &request;
  transfer.curl = c;
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect is returned to the caller as an ordinary response with its 3xx status.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps curl from using signals for its timeouts, which would not suit a process with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(request.connect_timeout.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout.count()));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "pelko-account-service");

  if (curl_multi_add_handle(multi.get(), c) != CURLM_OK)
    return failed(FailureKind::other, "Cannot start an HTTP request.");
  // Declared after the handles, headers, form and `transfer`, so on every return it is destroyed
  // first and the transfer is detached before anything it uses is freed.
  Attached attached{multi.get(), c};

  const auto started = std::chrono::steady_clock::now();
  int running = 1;
  while (true) {
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK)
      return failed(FailureKind::other, "The HTTP request failed.");
    // Zero means the transfer is over, whether it succeeded or failed; the outcome is read from
    // the message queue below.
    if (running == 0) break;
    if (request.cancelled && request.cancelled->load())
      return failed(FailureKind::cancelled, "Request cancelled.");
    // The clock started before the name lookup and connecting, so both count towards this limit.
    // `received` grows only with body bytes, so headers alone do not stop it.
    if (request.first_byte_timeout && transfer.received == 0 &&
        std::chrono::steady_clock::now() - started >= *request.first_byte_timeout) {
      return failed(FailureKind::first_byte_timeout, "The server sent nothing in time.");
    }
    if (curl_multi_poll(multi.get(), nullptr, 0, kPollMs, nullptr) != CURLM_OK)
      return failed(FailureKind::other, "The HTTP request failed.");
  }

  CURLcode rc = CURLE_OK;
  int queued = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued)) {
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == c) rc = msg->data.result;
  }
  // These flags come before `rc`: curl reports an abort by the callback as a write error, which
  // the switch would turn into a general failure.
  if (transfer.too_large) {
    return failed(FailureKind::too_large, "The answer is larger than " +
                                              std::to_string(request.max_body_bytes) + " bytes.");
  }
  // A cancel that arrives just as the transfer completes still wins over the finished response.
  if (transfer.stopped_by_reader || (request.cancelled && request.cancelled->load()))
    return failed(FailureKind::cancelled, "Request cancelled.");
  switch (rc) {
    case CURLE_OK:
      break;
    case CURLE_OPERATION_TIMEDOUT:
      return failed(FailureKind::timeout, "The server did not answer in time.",
                    curl_easy_strerror(rc));
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return failed(FailureKind::dns, "The server's name could not be resolved.",
                    curl_easy_strerror(rc));
    case CURLE_COULDNT_CONNECT:
      return failed(FailureKind::connect, "The server could not be reached.",
                    curl_easy_strerror(rc));
    // No secure connection came about: as unreachable as a refused one.
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
      return failed(FailureKind::connect, "The server could not be reached securely.",
                    curl_easy_strerror(rc));
    default:
      return failed(FailureKind::other, "The HTTP request failed.", curl_easy_strerror(rc));
  }
  // Statuses such as 404 or 500 also end up here, since a failure means only that the exchange
  // itself did not work.
  HttpResponse response;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  char* type = nullptr;
  if (curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type != nullptr)
    response.content_type = type;
  response.body = std::move(transfer.body);
  // With an empty body no choice was made, and the response counts as not chunked. After
  // streaming, `body` is empty because the reader has had the bytes.
  response.chunked = transfer.chunked.value_or(false);
  return response;
}

}  // namespace pelko::outbound

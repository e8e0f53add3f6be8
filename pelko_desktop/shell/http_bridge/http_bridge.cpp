/*
 * Carries out the page's HTTP requests with libcurl on one worker thread. invoke checks arguments
 * and scope on the caller's thread and queues a closure; run() takes the queue, drives the multi
 * handle and gathers answers in an outbox that deliver() posts to the main thread each turn. A
 * request is created by fetch, started by fetch_send, answered once its final head is in, then
 * read under a separate body id until its end, a failure or a cancel frees it. Requests share one
 * cookie store, and every redirect hop gets a new easy handle after its target passes the scope.
 */
#include "shell/http_bridge/http_bridge.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <curl/curl.h>

#include "core/origin.hpp"
#include "core/ascii.hpp"
#include "shell/http_bridge/fetch_config.hpp"
#include "shell/http_bridge/transfer_error.hpp"

namespace pelko {
namespace {

using nlohmann::json;

CommandError cancelled() {
  return {FailureKind::Cancelled, std::string(protocol::kCancelledMessage), {}};
}

CommandError unknown_id(std::string what, std::uint64_t id) {
  return {FailureKind::NotFound, "unknown " + what + " id " + std::to_string(id), {}};
}

// Not a transfer failure: libcurl could not even start.
CommandError cannot_start() { return {FailureKind::Io, "cannot start the request", {}}; }

// Largest piece handed to one fetch_read_body answer. Every answer is a round
// trip to the page, so a few large pieces beat many small ones.
constexpr std::size_t kMaxPiece = 2 * 1024 * 1024;

// Besides blanks, this drops the CR LF that libcurl leaves on each header line, so the line that
// ends a head comes out empty.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// HTTP/2 has no reason phrase; the page still expects a statusText.
std::string canonical_reason(long status) {
  static const std::map<long, const char*> reasons = {{200, "OK"},
                                                      {201, "Created"},
                                                      {202, "Accepted"},
                                                      {204, "No Content"},
                                                      {206, "Partial Content"},
                                                      {301, "Moved Permanently"},
                                                      {302, "Found"},
                                                      {303, "See Other"},
                                                      {304, "Not Modified"},
                                                      {307, "Temporary Redirect"},
                                                      {308, "Permanent Redirect"},
                                                      {400, "Bad Request"},
                                                      {401, "Unauthorized"},
                                                      {402, "Payment Required"},
                                                      {403, "Forbidden"},
                                                      {404, "Not Found"},
                                                      {405, "Method Not Allowed"},
                                                      {409, "Conflict"},
                                                      {410, "Gone"},
                                                      {413, "Payload Too Large"},
                                                      {415, "Unsupported Media Type"},
                                                      {422, "Unprocessable Entity"},
                                                      {429, "Too Many Requests"},
                                                      {500, "Internal Server Error"},
                                                      {501, "Not Implemented"},
                                                      {502, "Bad Gateway"},
                                                      {503, "Service Unavailable"},
                                                      {504, "Gateway Timeout"}};
  auto it = reasons.find(status);
  // A status outside the table, such as 418, gives an empty statusText.
  return it == reasons.end() ? std::string() : it->second;
}

// A Location header resolved against the URL it came from.
std::optional<std::string> resolve_location(const std::string& base, const std::string& location) {
  CURLU* u = curl_url();
  if (!u) return std::nullopt;
  std::optional<std::string> out;
  char* full = nullptr;
  // Setting a second URL on the same handle resolves it against the first: with base path /a/b, a
  // Location of "c" becomes /a/c. If any step fails the result stays empty and the caller does not
  // follow the redirect.
  if (curl_url_set(u, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
      curl_url_set(u, CURLUPART_URL, location.c_str(), CURLU_URLENCODE | CURLU_ALLOW_SPACE) ==
          CURLUE_OK &&
      curl_url_get(u, CURLUPART_URL, &full, 0) == CURLUE_OK)
    out = std::string(full);
  // full is still null when an earlier step failed, which curl_free accepts.
  curl_free(full);
  curl_url_cleanup(u);
  return out;
}

std::string header_value(const HeaderList& headers, std::string_view name) {
  // The first match wins. A missing header and an empty one both return an empty string, so
  // callers that must tell them apart use has_header.
  for (const auto& [n, v] : headers)
    if (ascii::iequals(n, name)) return v;
  return {};
}

void remove_headers(HeaderList& headers, std::initializer_list<std::string_view> names) {
  std::erase_if(headers, [&](const auto& h) {
    return std::any_of(names.begin(), names.end(),
                       [&](std::string_view n) { return ascii::iequals(h.first, n); });
  });
}

bool has_header(const HeaderList& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& h) { return ascii::iequals(h.first, name); });
}

void log_line(const std::string& message) { std::fprintf(stderr, "[Pelko] %s\n", message.c_str()); }

// curl_global_init is process-wide, so several bridges must share one flag.
std::once_flag curl_init_once;

}  // namespace

// One page request from fetch to the end of its body.
struct HttpTransfer {
  // Created waits for fetch_send, Sending covers all hops up to the final head, and Streaming
  // starts when that head is answered. Cancelled is used only for a request cancelled before it
  // was sent; the entry stays so that its fetch_send can be refused as cancelled instead of
  // unknown.
  enum class State { Created, Sending, Streaming, Cancelled };

  std::uint64_t rid = 0;
  // Zero until the final head arrives; erase uses that to know whether bodies has an entry to
  // drop.
  std::uint64_t body_id = 0;
  State state = State::Created;
  FetchConfig cfg;  // the current hop: redirects rewrite method, url, headers, body
  // Redirects followed so far, across all hops; start_hop must not reset it.
  int redirects = 0;

  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  // libcurl writes here for as long as the easy handle lives, one reason a transfer must not move
  // in memory.
  char errbuf[CURL_ERROR_SIZE] = {};

  // Response head of the current hop.
  long status = 0;
  std::string status_text;
  HeaderList response_headers;
  // Once set, later header lines are ignored and the stored head stays as the page got it.
  bool head_done = false;
  std::optional<std::string> redirect_to;  // set when this hop is a redirect we follow

  // Empty once fetch_send has been answered; answer and refuse skip an empty reply, so shutdown
  // can refuse it without checking.
  CommandReply send_reply;

  // Body: pieces arrive on the worker and wait for fetch_read_body.
  std::deque<std::vector<std::uint8_t>> pieces;
  // Always the byte total of pieces; on_body adds to it and serve_reads subtracts. The pause and
  // resume limits depend on it.
  std::size_t queued = 0;
  bool paused = false;
  bool finished = false;
  std::optional<CommandError> failure;
  // Reads that came before there was data, answered in order of arrival.
  std::deque<CommandReply> reads;

  // The libcurl callbacks are static and receive only the transfer; this is their way back to the
  // worker.
  HttpBridge::Worker* worker = nullptr;
};

struct HttpBridge::Worker {
  Worker(MainThread& main_thread, UrlScope url_scope, std::filesystem::path file)
      : main(main_thread), scope(std::move(url_scope)), cookie_file(std::move(file)) {}

  MainThread& main;
  UrlScope scope;
  std::filesystem::path cookie_file;

  std::mutex mu;
  // Closures wait here until the worker takes the whole list at the start of a turn. They run in
  // order, so a fetch queued first has its entry in place before a fetch_send for the same id.
  std::vector<std::function<void(Worker&)>> queue;  // guarded by mu
  bool stop = false;                                // guarded by mu

  // Everything below belongs to the worker thread (or the constructor, before
  // the thread starts).
  CURLM* multi = nullptr;
  // No lock callbacks are installed, so handles using this share must never be used from two
  // threads at once. The jar is set up before the thread starts and is touched only by the worker
  // afterwards.
  CURLSH* share = nullptr;
  CURL* jar = nullptr;  // owns the cookie file: loads it and flushes to it
  bool cookies_dirty = false;
  // Points at the bridge's counter, which also numbers requests on the caller's thread. With one
  // atomic counter, a request id and a body id never match.
  std::atomic<std::uint64_t>* next_id = nullptr;

  // Held through unique_ptr because libcurl keeps raw pointers to the transfer; its address must
  // stay fixed while the map changes.
  std::map<std::uint64_t, std::unique_ptr<HttpTransfer>> requests;  // by request id
  std::map<std::uint64_t, std::uint64_t> bodies;                    // body id -> request id
  std::vector<std::function<void()>> outbox;                        // replies of this turn

  // --- replies ---------------------------------------------------------------
  void answer(CommandReply reply, CommandValue value) {
    // An empty reply means the call was already answered or never made.
    if (!reply) return;
    outbox.push_back([reply = std::move(reply), value = std::move(value)]() mutable {
      reply(std::move(value));
    });
  }
  void refuse(CommandReply reply, CommandError error) {
    if (!reply) return;
    outbox.push_back(
        [reply = std::move(reply), error = std::move(error)] { reply(std::unexpected(error)); });
  }
  // Called once per turn and once more at shutdown. Until then answers only collect in the outbox,
  // which is what lets the cookie flush come first.
  void deliver() {
    // The cookie file is written before the page sees the response that set it.
    if (cookies_dirty) flush_cookies();
    for (auto& task : outbox) main.post(std::move(task));
    outbox.clear();
  }

  // --- cookies ---------------------------------------------------------------
  void open_cookie_store() {
    std::error_code ec;
    if (cookie_file.has_parent_path())
      std::filesystem::create_directories(cookie_file.parent_path(), ec);
    if (ec)
      log_line("HTTP bridge: cannot create " + cookie_file.parent_path().string() + ": " +
               ec.message());
    // Create it private before libcurl ever writes it; libcurl keeps the mode
    // of an existing file when it replaces it.
    int fd = ::open(cookie_file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
    restrict_cookie_file();

    share = curl_share_init();
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    jar = curl_easy_init();
    // The share first: a jar option set before it would start a private store.
    curl_easy_setopt(jar, CURLOPT_SHARE, share);
    curl_easy_setopt(jar, CURLOPT_COOKIEFILE, cookie_file.c_str());
    curl_easy_setopt(jar, CURLOPT_COOKIEJAR, cookie_file.c_str());
    // Naming the cookie file does not read it yet; RELOAD loads it now, so the first request
    // already sends the stored cookies.
    curl_easy_setopt(jar, CURLOPT_COOKIELIST, "RELOAD");
  }
  void restrict_cookie_file() {
    if (::chmod(cookie_file.c_str(), 0600) != 0 && std::filesystem::exists(cookie_file))
      log_line("HTTP bridge: cannot restrict " + cookie_file.string() + " to mode 0600");
  }
  void flush_cookies() {
    cookies_dirty = false;
    // Writes the shared store to the jar file at once, instead of waiting for the jar handle to be
    // closed.
    curl_easy_setopt(jar, CURLOPT_COOKIELIST, "FLUSH");
    restrict_cookie_file();
  }

  // --- transfers -------------------------------------------------------------
  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<HttpTransfer*>(user);
    // Both callbacks must return this full length; libcurl takes any other count as an error and
    // aborts the transfer.
    const std::size_t len = size * count;
    if (t.head_done) return len;  // trailers
    std::string_view line = trim(std::string_view(data, len));
    if (line.starts_with("HTTP/")) {
      // A new status line: interim (1xx) heads are replaced by the final one.
      t.response_headers.clear();
      t.status = 0;
      t.status_text.clear();
      auto sp = line.find(' ');
      // For "HTTP/1.1 404 Not Found" rest is "404 Not Found", giving status 404 and text "Not
      // Found". For "HTTP/2 200" rest is three characters long, so the text stays empty and
      // canonical_reason fills it in later.
      if (sp != std::string_view::npos) {
        std::string_view rest = line.substr(sp + 1);
        t.status = std::strtol(std::string(rest.substr(0, 3)).c_str(), nullptr, 10);
        if (rest.size() > 4) t.status_text = std::string(trim(rest.substr(4)));
      }
    } else if (line.empty()) {
      // The blank line ends a head. After a 1xx it does nothing, since the real status line is
      // still to come; from 200 up the head is final.
      if (t.status >= 200) t.worker->head_complete(t);
    } else if (line.front() == ' ' || line.front() == '\t') {
      if (!t.response_headers.empty())
        t.response_headers.back().second += " " + std::string(trim(line));
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
      std::string name(trim(line.substr(0, colon)));
      // Noted on every hop, so a cookie set by a redirect is also saved. The flush waits for
      // deliver().
      if (ascii::iequals(name, "set-cookie")) t.worker->cookies_dirty = true;
      t.response_headers.emplace_back(std::move(name), std::string(trim(line.substr(colon + 1))));
    }
    return len;
  }

  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<HttpTransfer*>(user);
    const std::size_t len = size * count;
    if (t.state != HttpTransfer::State::Streaming) return len;  // body of a redirect we follow
    // The limit is tested before adding, so the queue can pass it by at most one piece. This
    // bounds the memory used when the page reads slower than the server sends.
    if (t.queued >= kMaxQueuedBody) {
      // libcurl keeps this piece and hands it over again once resumed.
      t.paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    t.pieces.emplace_back(reinterpret_cast<std::uint8_t*>(data),
                          reinterpret_cast<std::uint8_t*>(data) + len);
    t.queued += len;
    return len;
  }

  // Runs inside libcurl's header callback, so it must not detach or erase the transfer. It either
  // notes a redirect for hop_done to follow or answers fetch_send and opens the body.
  void head_complete(HttpTransfer& t) {
    t.head_done = true;
    char* effective = nullptr;
    curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &effective);
    const bool redirect =
        t.status == 301 || t.status == 302 || t.status == 303 || t.status == 307 || t.status == 308;
    // With max_redirections at 0 the redirect response itself goes to the page, status and headers
    // included. A larger limit that runs out is an error instead, raised in hop_done.
    if (redirect && t.cfg.max_redirections > 0 && has_header(t.response_headers, "location")) {
      // An unusable Location leaves the redirect to the page, as it came.
      t.redirect_to = resolve_location(effective ? effective : t.cfg.url,
                                       header_value(t.response_headers, "location"));
      // The state stays Sending here, which makes on_body discard this hop's body.
      if (t.redirect_to) return;
    }
    t.state = HttpTransfer::State::Streaming;
    t.body_id = (*next_id)++;
    bodies[t.body_id] = t.rid;
    // Kept as a list of pairs, not an object, so repeated headers such as two Set-Cookie lines
    // both survive in order.
    json headers = json::array();
    for (const auto& [name, value] : t.response_headers) headers.push_back({name, value});
    answer(std::move(t.send_reply),
           CommandJson{
               {"status", t.status},
               {"statusText", t.status_text.empty() ? canonical_reason(t.status) : t.status_text},
               {"url", effective ? std::string(effective) : t.cfg.url},
               {"headers", std::move(headers)},
               {"rid", t.body_id}});
    // A moved-from function is not guaranteed to be empty, and shutdown would otherwise risk
    // answering this call twice.
    t.send_reply = nullptr;
  }

  // Starts a fresh easy handle for the current cfg. The previous hop must be detached first, as
  // easy and header_list are overwritten or extended here. On failure the caller still owns the
  // reply and must refuse it and erase the transfer.
  CommandStatus start_hop(HttpTransfer& t) {
    t.status = 0;
    t.status_text.clear();
    t.response_headers.clear();
    t.head_done = false;
    t.redirect_to.reset();
    t.errbuf[0] = '\0';

    CURL* e = curl_easy_init();
    if (!e) return std::unexpected(cannot_start());
    t.easy = e;
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(e, CURLOPT_URL, t.cfg.url.c_str());
    curl_easy_setopt(e, CURLOPT_SHARE, share);
    curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");  // turns the (shared) cookie engine on
    // Without this libcurl may use signals for timeouts, which does not suit a program with
    // several threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errbuf);
    // Every hop is checked against the scope here, so libcurl must not follow.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Worker::on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Worker::on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    if (t.cfg.connect_timeout_ms)
      curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, *t.cfg.connect_timeout_ms);
    curl_easy_setopt(e, CURLOPT_PROXY, "");  // never a proxy from the environment either

    const std::string& m = t.cfg.method;
    // POST, PUT and PATCH count as sending a body even without data, so they go out with a length
    // of 0. Another method, such as DELETE, sends one only when the page gave it.
    const bool sends_body = t.cfg.body || m == "POST" || m == "PUT" || m == "PATCH";
    if (m == "HEAD") {
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (m == "GET") {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (m != "POST") {
      // Changes only the method word. POST needs no entry because setting the post fields below
      // already selects it.
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str());
    }
    if (sends_body) {
      static const char empty = 0;
      // A null pointer would make libcurl ask its read callback for the body, so an empty body
      // points at a static byte with size 0.
      const char* bytes = t.cfg.body && !t.cfg.body->empty()
                              ? reinterpret_cast<const char*>(t.cfg.body->data())
                              : &empty;
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(t.cfg.body ? t.cfg.body->size() : 0));
      // libcurl does not copy these bytes. cfg.body must stay unchanged until detach, which is why
      // hop_done detaches before it drops the body.
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, bytes);
    }

    for (const auto& [name, value] : t.cfg.headers)
      // "Name:" would remove the header in libcurl; "Name;" sends it empty.
      t.header_list = curl_slist_append(t.header_list,
                                        (value.empty() ? name + ";" : name + ": " + value).c_str());
    // libcurl would otherwise label the body as a form.
    if (sends_body && !has_header(t.cfg.headers, "content-type"))
      t.header_list = curl_slist_append(t.header_list, "Content-Type:");
    // Turns off libcurl's own "Expect: 100-continue", which can hold back an upload while waiting
    // for an interim answer. A page that sets the header itself keeps it.
    if (!has_header(t.cfg.headers, "expect"))
      t.header_list = curl_slist_append(t.header_list, "Expect:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.header_list);

    if (curl_multi_add_handle(multi, e) != CURLM_OK) {
      detach(t);
      return std::unexpected(cannot_start());
    }
    return {};
  }

  void detach(HttpTransfer& t) {
    if (t.easy) {
      // The handle must leave the multi before it is cleaned up, and the header list is freed only
      // afterwards because libcurl uses it without copying. Calling detach again is harmless, as
      // the pointers are reset.
      curl_multi_remove_handle(multi, t.easy);
      curl_easy_cleanup(t.easy);
      t.easy = nullptr;
    }
    curl_slist_free_all(t.header_list);
    t.header_list = nullptr;
    // serve_reads resumes only a paused transfer, so clearing this keeps it from calling libcurl
    // on a handle that is gone.
    t.paused = false;
  }

  void erase(HttpTransfer& t) {
    detach(t);
    if (t.body_id) bodies.erase(t.body_id);
    requests.erase(t.rid);  // t is gone after this
  }

  // One hop ended: follow its redirect, fail the request or end the body.
  void hop_done(HttpTransfer& t, CURLcode rc) {
    // This text stands when libcurl reports success but no final head ever arrived.
    CommandError error{FailureKind::Io, "the server sent no response", {}};
    if (rc != CURLE_OK) {
      curl_off_t connect_time = 0;
      // The connect time and errbuf are read while the handle still exists. A time above zero
      // means a connection was made, which transfer_error takes into account.
      curl_easy_getinfo(t.easy, CURLINFO_CONNECT_TIME_T, &connect_time);
      // The page gets our own text; libcurl's wording varies between versions.
      error = command_error(transfer_error(rc, connect_time > 0, t.errbuf));
    }
    const long status = t.status;
    detach(t);

    if (t.state == HttpTransfer::State::Streaming) {
      // The entry stays after the transfer ends, because queued pieces may still be unread. It
      // goes once a read reports the end or the body is cancelled.
      if (rc == CURLE_OK)
        t.finished = true;
      else
        t.failure = std::move(error);
      return;  // the next read reports it
    }

    if (rc != CURLE_OK || !t.redirect_to) {
      refuse(std::move(t.send_reply), std::move(error));
      erase(t);
      return;
    }

    // Copied, because start_hop clears redirect_to before the new hop begins.
    const std::string next = *t.redirect_to;
    // With a limit of 2, the first and second redirects are followed and the third is refused, so
    // at most three requests go out.
    if (t.redirects >= t.cfg.max_redirections) {
      refuse(std::move(t.send_reply),
             {FailureKind::TooManyRedirects,
              "too many redirects (more than " + std::to_string(t.cfg.max_redirections) + ")",
              {}});
      erase(t);
      return;
    }
    // fetch checked only the first URL; this check keeps a server from redirecting the page
    // outside its allowed origins.
    if (!scope.allows(next)) {
      refuse(std::move(t.send_reply), {FailureKind::Scope, scope_refusal(next), {}});
      erase(t);
      return;
    }
    ++t.redirects;
    // A POST answered with 302 continues as a GET without body or content headers, and so does a
    // PUT answered with 303. A PUT answered with 301, or any method with 307 or 308, is repeated
    // with its body.
    if ((status == 303 && t.cfg.method != "HEAD") ||
        ((status == 301 || status == 302) && t.cfg.method == "POST")) {
      t.cfg.method = "GET";
      t.cfg.body.reset();
      remove_headers(t.cfg.headers,
                     {"content-type", "content-encoding", "content-language", "content-location"});
    }
    // Credentials meant for one origin never travel to another.
    if (!same_origin(t.cfg.url, next))
      remove_headers(t.cfg.headers, {"authorization", "cookie", "proxy-authorization"});
    t.cfg.url = next;
    // fetch_send is still unanswered at this point, so a hop that cannot start is reported through
    // the same reply.
    if (auto started = start_hop(t); !started) {
      refuse(std::move(t.send_reply), started.error());
      erase(t);
    }
  }

  // Answers waiting reads from what is queued; frees the body once its end was
  // reported.
  void serve_reads(HttpTransfer& t) {
    while (!t.reads.empty()) {
      // Queued data goes first, so bytes that arrived before a failure still reach the page ahead
      // of the error.
      if (!t.pieces.empty()) {
        std::vector<std::uint8_t> out;
        while (!t.pieces.empty() &&
               (out.empty() || out.size() + t.pieces.front().size() <= kMaxPiece)) {
          auto& p = t.pieces.front();
          out.insert(out.end(), p.begin(), p.end());
          t.queued -= p.size();
          t.pieces.pop_front();
        }
        // The last byte of every answer is a marker: 0 after data, 1 alone at the end of the body.
        // It comes on top of kMaxPiece, and the page must strip it.
        out.push_back(0);
        answer(std::move(t.reads.front()), std::move(out));
        t.reads.pop_front();
        // Resuming only below half the limit avoids a pause and resume for every piece.
        if (t.paused && t.queued < kMaxQueuedBody / 2) {
          t.paused = false;
          // May hand over the held piece at once (on_body runs inside).
          curl_easy_pause(t.easy, CURLPAUSE_CONT);
        }
        continue;
      }
      if (t.failure) {
        // Every waiting read gets the same error, then the entry goes; a later read finds an
        // unknown body id.
        for (auto& r : t.reads) refuse(std::move(r), *t.failure);
        erase(t);
        return;
      }
      if (t.finished) {
        for (auto& r : t.reads) answer(std::move(r), std::vector<std::uint8_t>{1});
        erase(t);
        return;
      }
      // Nothing is queued and the body is still open, so the reads stay and run() tries again each
      // turn.
      break;
    }
  }

  // --- commands (worker thread) ----------------------------------------------
  HttpTransfer* find_request(std::uint64_t rid) {
    auto it = requests.find(rid);
    return it == requests.end() ? nullptr : it->second.get();
  }
  HttpTransfer* find_body(std::uint64_t body_id) {
    auto it = bodies.find(body_id);
    // Goes through the request map, so the transfer has a single owner and bodies holds only
    // numbers.
    return it == bodies.end() ? nullptr : find_request(it->second);
  }

  // Answers at once only when refusing. Otherwise the reply is parked in the transfer until
  // head_complete or hop_done uses it.
  void send(std::uint64_t rid, CommandReply reply) {
    HttpTransfer* t = find_request(rid);
    if (!t) return refuse(std::move(reply), unknown_id("request", rid));
    switch (t->state) {
      case HttpTransfer::State::Cancelled:
        refuse(std::move(reply), cancelled());
        erase(*t);
        return;
      case HttpTransfer::State::Sending:
      case HttpTransfer::State::Streaming:
        return refuse(std::move(reply), {FailureKind::BadArguments,
                                         "request " + std::to_string(rid) + " was already sent",
                                         {}});
      case HttpTransfer::State::Created:
        t->state = HttpTransfer::State::Sending;
        t->send_reply = std::move(reply);
        if (auto started = start_hop(*t); !started) {
          refuse(std::move(t->send_reply), started.error());
          erase(*t);
        }
        return;
    }
  }

  void cancel(std::uint64_t rid, CommandReply reply) {
    HttpTransfer* t = find_request(rid);
    if (!t) return refuse(std::move(reply), unknown_id("request", rid));
    if (t->state == HttpTransfer::State::Created) {
      // Nothing is running yet, so only the state changes; the entry is removed when its
      // fetch_send arrives.
      t->state = HttpTransfer::State::Cancelled;  // its fetch_send will reject
    } else if (t->state == HttpTransfer::State::Sending) {
      refuse(std::move(t->send_reply), cancelled());
      erase(*t);
    }
    // A streaming response is stopped through its body id.
    answer(std::move(reply), CommandJson(nullptr));
  }

  void read_body(std::uint64_t body_id, CommandReply reply) {
    HttpTransfer* t = find_body(body_id);
    if (!t) return refuse(std::move(reply), unknown_id("response body", body_id));
    // Queued even when data is ready, so that serve_reads is the one place that answers reads and
    // keeps their order.
    t->reads.push_back(std::move(reply));
    serve_reads(*t);
  }

  void cancel_body(std::uint64_t body_id, CommandReply reply) {
    HttpTransfer* t = find_body(body_id);
    if (!t) return refuse(std::move(reply), unknown_id("response body", body_id));
    // Refused before erase, which would destroy the waiting replies unanswered.
    for (auto& r : t->reads) refuse(std::move(r), cancelled());
    erase(*t);
    answer(std::move(reply), CommandJson(nullptr));
  }

  // --- loop ------------------------------------------------------------------
  void run() {
    for (;;) {
      std::vector<std::function<void(Worker&)>> commands;
      bool stopping;
      {
        std::lock_guard lock(mu);
        // Only the swap happens under the lock; the commands run after it, so enqueue never waits
        // for libcurl work.
        commands.swap(queue);
        stopping = stop;
      }
      for (auto& command : commands) command(*this);
      // Tested after the commands, so those queued before the stop still run and what they leave
      // open is refused below.
      if (stopping) break;

      int running = 0;
      curl_multi_perform(multi, &running);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        HttpTransfer* t = nullptr;
        // CURLINFO_PRIVATE returns the transfer pointer that start_hop stored, typed as char*.
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
        // The result is passed by value, since hop_done removes the handle and the message is not
        // valid after that.
        if (t) hop_done(*t, msg->data.result);
      }
      // serve_reads can erase its transfer, which would break a loop over the map. The ids are
      // collected first and each is looked up again.
      std::vector<std::uint64_t> waiting;
      for (auto& [rid, t] : requests)
        if (!t->reads.empty()) waiting.push_back(rid);
      for (auto rid : waiting)
        if (HttpTransfer* t = find_request(rid)) serve_reads(*t);
      // Comes before the poll, so answers never wait for the next network event.
      deliver();
      // A wakeup sent before this call still makes it return at once, so a command queued after
      // the swap is not left waiting for the full second.
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }

    // Shutting down: every open call gets its answer, then the store is saved.
    for (auto& [rid, t] : requests) {
      refuse(std::move(t->send_reply), cancelled());
      for (auto& r : t->reads) refuse(std::move(r), cancelled());
      // HttpTransfer has no destructor that frees its libcurl handles, so this must come before
      // the map is cleared.
      detach(*t);
    }
    requests.clear();
    bodies.clear();
    deliver();
    // The jar must also be closed before the share, which the destructor releases after joining
    // this thread.
    curl_easy_cleanup(jar);  // writes the cookie file a last time
    jar = nullptr;
    restrict_cookie_file();
    // The multi handle outlives this thread: the owner may still wake it.
  }
};

HttpBridge::HttpBridge(UrlScope scope, std::filesystem::path cookie_file, MainThread& main_thread)
    : scope_(scope), main_(main_thread) {
  std::call_once(curl_init_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  // scope_ already holds its own copy, so the caller's thread and the worker each check against a
  // separate one.
  worker_ = std::make_unique<Worker>(main_thread, std::move(scope), std::move(cookie_file));
  worker_->next_id = &next_id_;
  worker_->multi = curl_multi_init();
  worker_->open_cookie_store();
  // Started last: the worker uses the counter, the multi handle and the cookie store from its
  // first turn.
  thread_ = std::thread([w = worker_.get()] { w->run(); });
}

HttpBridge::~HttpBridge() {
  {
    std::lock_guard lock(worker_->mu);
    worker_->stop = true;
  }
  // Cuts short a poll in progress, so the join does not wait out its timeout.
  curl_multi_wakeup(worker_->multi);
  thread_.join();
  // Cleaned up only after the join, when the worker has detached every transfer and closed the
  // jar; the share comes last, once no handle uses it.
  curl_multi_cleanup(worker_->multi);
  curl_share_cleanup(worker_->share);
}

void HttpBridge::enqueue(std::function<void(Worker&)> command) {
  {
    std::lock_guard lock(worker_->mu);
    worker_->queue.push_back(std::move(command));
  }
  curl_multi_wakeup(worker_->multi);
}

// Posts the refusal instead of calling reply inside invoke, so refusals reach the page by the same
// route as the worker's answers.
void HttpBridge::reject(CommandReply reply, CommandError error) {
  main_.post(
      [reply = std::move(reply), error = std::move(error)] { reply(std::unexpected(error)); });
}

void HttpBridge::invoke(std::string_view operation, const ArgReader& args, const CommandOrigin&,
                        CommandReply reply) {
  if (operation == "fetch") {
    auto client_config = args.object("clientConfig");
    if (!client_config) return reject(std::move(reply), client_config.error());
    auto cfg = parse_fetch_config(*client_config);
    if (!cfg) return reject(std::move(reply), args.invalid("clientConfig", cfg.error()).error());
    if (!scope_.allows(cfg->url))
      return reject(std::move(reply), {FailureKind::Scope, scope_refusal(cfg->url), {}});
    // Taken only after every check has passed, so a refused fetch leaves no entry behind.
    const std::uint64_t rid = next_id_++;
    enqueue([rid, cfg = std::move(*cfg)](Worker& w) mutable {
      auto t = std::make_unique<HttpTransfer>();
      t->rid = rid;
      t->cfg = std::move(cfg);
      t->worker = &w;
      w.requests[rid] = std::move(t);
    });
    // Does not wait for the worker: the creating closure is already queued ahead of anything the
    // page can send with this id.
    main_.post([reply = std::move(reply), rid] { reply(CommandValue(CommandJson(rid))); });
    return;
  }

  using Command = void (Worker::*)(std::uint64_t, CommandReply);
  // The four remaining operations differ only in the Worker method they name; all take one id and
  // a reply.
  Command command = nullptr;
  if (operation == "fetch_send")
    command = &Worker::send;
  else if (operation == "fetch_cancel")
    command = &Worker::cancel;
  else if (operation == "fetch_read_body")
    command = &Worker::read_body;
  else if (operation == "fetch_cancel_body")
    command = &Worker::cancel_body;
  else
    return reject(std::move(reply), args.not_found().error());

  // For the two body operations this is the body id from the fetch_send answer, not the id fetch
  // returned.
  auto rid = args.resource_id("rid");
  if (!rid) return reject(std::move(reply), rid.error());
  enqueue([command, id = *rid, reply = std::move(reply)](Worker& w) mutable {
    (w.*command)(id, std::move(reply));
  });
}

}  // namespace pelko

/*
 * Implements the lookups on requests and responses, the hand-over of streamed bodies, the
 * single-answer rule and URL decoding. `BodyStream` collects written bytes under a mutex until the
 * sending side drains them with `take`, and signals it through the attached `wake`. Copies of a
 * `Responder` share one state whose atomic flag lets a single answer through. `parse_query` splits
 * the raw text first and decodes each part with `url_decode`.
 */
#include "http/message.hpp"

#include <algorithm>
#include <atomic>
#include <boost/url/pct_string_view.hpp>
#include <cctype>

namespace pelko::http {

namespace {

// Header names are ASCII tokens; no locale is needed to fold them.
unsigned char ascii_lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

}  // namespace

bool CaseInsensitiveLess::operator()(std::string_view a, std::string_view b) const {
  return std::ranges::lexicographical_compare(
      a, b, [](unsigned char x, unsigned char y) { return ascii_lower(x) < ascii_lower(y); });
}

bool Request::has_header(std::string_view name) const {
  return headers.find(name) != headers.end();
}

std::string Request::get_header(std::string_view name, std::string_view fallback) const {
  const auto it = headers.find(name);
  return it == headers.end() ? std::string(fallback) : it->second;
}

std::size_t Request::header_count(std::string_view name) const { return headers.count(name); }

// Equal keys in a multimap keep their insertion order, so counting `index` down to zero finds the
// value: index 2 skips two and returns the third. An index past the end gives the same empty
// string as an empty value; `header_count` tells them apart.
std::string Request::get_header(std::string_view name, std::size_t index) const {
  auto [begin, end] = headers.equal_range(name);
  for (; begin != end; ++begin, --index) {
    if (index == 0) return begin->second;
  }
  return {};
}

bool Request::has_query_param(std::string_view name) const {
  return query.find(std::string(name)) != query.end();
}

std::optional<std::string> Request::query_param(std::string_view name) const {
  const auto it = query.find(std::string(name));
  if (it == query.end()) return std::nullopt;
  return it->second;
}

std::string Request::path_param(std::string_view name) const {
  const auto it = path_params.find(std::string(name));
  return it == path_params.end() ? std::string() : it->second;
}

void Response::set_header(std::string_view name, std::string value) {
  // Erasing ignores letter case, so "content-type" displaces "Content-Type"; without it, `emplace`
  // would add a second value.
  headers.erase(std::string(name));
  headers.emplace(std::string(name), std::move(value));
}

void Response::add_header(std::string_view name, std::string value) {
  headers.emplace(std::string(name), std::move(value));
}

bool Response::has_header(std::string_view name) const {
  return headers.find(name) != headers.end();
}

std::string Response::get_header(std::string_view name) const {
  const auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

void Response::set_content(std::string content, std::string type) {
  body = std::move(content);
  content_type = std::move(type);
}

// Added, not set, because each cookie needs its own line and replacing would drop the earlier
// ones.
void Response::set_cookie(std::string cookie) { add_header("Set-Cookie", std::move(cookie)); }

bool BodyStream::write(std::string_view piece) {
  std::function<void()> wake;
  {
    std::lock_guard lock(mutex_);
    // The result reports only on the client: a piece written after `end` is dropped, yet gives
    // true while the client is still there.
    if (gone_ || ended_) return !gone_;
    pending_.append(piece);
    // Copied so that it can run after the lock is released. A callback that calls `take` would
    // otherwise block on this same mutex, and `mark_gone` may clear the member meanwhile. A copy
    // made earlier can therefore still run after `mark_gone`.
    wake = wake_;
  }
  if (wake) wake();
  return true;
}

void BodyStream::end() {
  std::function<void()> wake;
  {
    std::lock_guard lock(mutex_);
    if (ended_) return;
    ended_ = true;
    wake = wake_;
  }
  if (wake) wake();
}

bool BodyStream::gone() const {
  std::lock_guard lock(mutex_);
  return gone_;
}

// Attaching does not run `wake`; bytes written earlier stay pending until a `take`.
void BodyStream::attach(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  wake_ = std::move(wake);
}

// Bytes and end flag are read under one lock, so `ended` means no more bytes will follow: writing
// "ab" and "c", then ending, yields "abc" with true. The moved-from string has an unspecified
// value, hence the `clear`.
BodyStream::Pending BodyStream::take() {
  std::lock_guard lock(mutex_);
  Pending taken{std::move(pending_), ended_};
  pending_.clear();
  return taken;
}

void BodyStream::mark_gone() {
  std::lock_guard lock(mutex_);
  gone_ = true;
  // Dropping the callback also releases whatever it captured.
  wake_ = nullptr;
}

// Lives until the last copy of the `Responder` is gone, so the destructor's fallback cannot run
// while some copy could still answer.
struct Responder::State {
  Sink sink;
  std::atomic<bool> done{false};
  explicit State(Sink s) : sink(std::move(s)) {}
  ~State() {
    // Never leave a client waiting for a handler that forgot to answer.
    if (!done.exchange(true) && sink) {
      Response res;
      res.status = 500;
      sink(std::move(res));
    }
  }
};

Responder::Responder(Sink sink) : state_(std::make_shared<State>(std::move(sink))) {}

void Responder::operator()(Response response) const {
  // `exchange` returns the previous value, so when two threads race only the first sees false and
  // goes on. A default-constructed `Responder` has no state and ignores the call.
  if (!state_ || state_->done.exchange(true)) return;
  state_->sink(std::move(response));
}

namespace {

// A '%' that does not start an escape stands for itself, as it always has
// here: it is escaped as "%25" so that the strict decoder accepts the text.
std::string escape_stray_percents(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both following characters must exist and be hex digits: "50%" becomes "50%25" and "%zz"
    // becomes "%25zz", while "%41" stays as it is.
    const bool escape = i + 2 < text.size() &&
                        std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                        std::isxdigit(static_cast<unsigned char>(text[i + 2]));
    if (text[i] == '%' && !escape) {
      out += "%25";
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::string url_decode(std::string_view text, bool plus_is_space) {
  boost::urls::encoding_opts options;
  options.space_as_plus = plus_is_space;
  // Well-formed text is decoded without the extra copy. After escaping, each '%' starts a valid
  // escape, so the second result can be dereferenced unchecked.
  if (const auto encoded = boost::urls::make_pct_string_view(text)) return encoded->decode(options);
  const auto escaped = escape_stray_percents(text);
  return boost::urls::make_pct_string_view(escaped)->decode(options);
}

// Splitting before decoding keeps an escaped "%26" or "%3D" as data. "a=1&&b&c=x=y" gives a with
// "1", b with an empty value and c with "x=y".
std::multimap<std::string, std::string> parse_query(std::string_view query) {
  std::multimap<std::string, std::string> out;
  while (!query.empty()) {
    const auto amp = query.find('&');
    const auto pair = query.substr(0, amp);
    // Adding 1 to `npos` would wrap to 0 and restart on the same text forever, so the last pair is
    // handled apart.
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (pair.empty()) continue;
    const auto eq = pair.find('=');
    if (eq == std::string_view::npos) {
      out.emplace(url_decode(pair, true), std::string());
    } else {
      out.emplace(url_decode(pair.substr(0, eq), true), url_decode(pair.substr(eq + 1), true));
    }
  }
  return out;
}

}  // namespace pelko::http

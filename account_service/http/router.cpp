/*
 * Keeps a table of routes and finds the one that answers a method and path. Patterns and request
 * paths go through the same splitting function, so matching compares them segment by segment.
 * Synchronous handlers are wrapped on registration, which leaves one handler type in the table. A
 * lookup that finds no route returns the methods the path does answer. A successful one returns a
 * pointer into the table, so routes have to be added before lookups start.
 */
#include "http/router.hpp"

#include <algorithm>
#include <stdexcept>

namespace pelko::http {

namespace {

// "{}" has no name between the braces and is treated as a literal.
bool is_capture(std::string_view segment) {
  return segment.size() > 2 && segment.front() == '{' && segment.back() == '}';
}

// A synchronous handler runs to its end on the worker that called it.
AsyncHandler wrap(Handler handler) {
  // The response is handed over only after the handler returns; if it throws, `done` is not called
  // and the exception reaches the caller.
  return [handler = std::move(handler)](Request&& req, Responder done) {
    Response res;
    handler(req, res);
    done(std::move(res));
  };
}

}  // namespace

// "/a/b" gives "a" and "b", "/" gives one empty segment, and "/a/" gives "a" and an empty one, so
// a trailing slash makes a different path. The segments are views into `path`, which must outlive
// them. A path without a leading slash gives none and so matches no route, as each stored pattern
// has at least one.
Router::PathSegments Router::split_path(std::string_view path) {
  PathSegments segments;
  if (path.empty() || path.front() != '/') return segments;
  std::size_t start = 1;
  while (true) {
    const auto slash = path.find('/', start);
    segments.push_back(path.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return segments;
}

void Router::add(const std::string& method, const std::string& pattern, AsyncHandler handler,
                 RouteOptions options) {
  if (pattern.empty() || pattern.front() != '/') {
    throw std::invalid_argument("route pattern must start with '/': " + pattern);
  }
  Route route{method, {}, 0, std::move(handler), options};
  for (const auto segment : split_path(pattern)) {
    if (is_capture(segment)) {
      route.segments.push_back({std::string(segment.substr(1, segment.size() - 2)), true});
    } else {
      route.segments.push_back({std::string(segment), false});
      ++route.literals;
    }
  }
  routes_.push_back(std::move(route));
}

void Router::get(const std::string& pattern, Handler handler, RouteOptions options) {
  add("GET", pattern, wrap(std::move(handler)), options);
}

void Router::post(const std::string& pattern, Handler handler, RouteOptions options) {
  add("POST", pattern, wrap(std::move(handler)), options);
}

void Router::put(const std::string& pattern, Handler handler, RouteOptions options) {
  add("PUT", pattern, wrap(std::move(handler)), options);
}

void Router::del(const std::string& pattern, Handler handler, RouteOptions options) {
  add("DELETE", pattern, wrap(std::move(handler)), options);
}

void Router::patch(const std::string& pattern, Handler handler, RouteOptions options) {
  add("PATCH", pattern, wrap(std::move(handler)), options);
}

void Router::add_async(const std::string& method, const std::string& pattern, AsyncHandler handler,
                       RouteOptions options) {
  add(method, pattern, std::move(handler), options);
}

bool Router::matches(const Route& route, const PathSegments& segments) {
  if (route.segments.size() != segments.size()) return false;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const auto& want = route.segments[i];
    // A capture needs at least one character: "/shares/" does not match "/shares/{token}".
    if (want.capture ? segments[i].empty() : want.text != segments[i]) return false;
  }
  return true;
}

Router::Match Router::find(std::string_view method, std::string_view path) const {
  Match match;
  const auto segments = split_path(path);
  const std::string_view wanted = method == "HEAD" ? std::string_view("GET") : method;
  // A literal segment beats a capture, so "/shares/new" wins over "/shares/{token}".
  const Route* best = nullptr;
  for (const auto& route : routes_) {
    // The strict comparison keeps the route registered first when two have equally many literals.
    // Testing the count first also saves comparing segments that could not win.
    if ((best != nullptr && route.literals <= best->literals) || route.method != wanted ||
        !matches(route, segments)) {
      continue;
    }
    best = &route;
  }
  if (best == nullptr) {
    // An empty list here means that no pattern fits the path under any method.
    match.allowed = allowed_methods(path);
    return match;
  }
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const auto& want = best->segments[i];
    // Segment i of the path lines up with segment i of the pattern, because a match requires equal
    // counts.
    if (want.capture) match.path_params[want.text] = std::string(segments[i]);
  }
  match.handler = &best->handler;
  match.body = best->options.body;
  match.nonblocking = best->options.nonblocking;
  return match;
}

std::vector<std::string> Router::allowed_methods(std::string_view path) const {
  std::vector<std::string> methods;
  const auto segments = split_path(path);
  for (const auto& route : routes_) {
    if (!matches(route, segments)) continue;
    methods.push_back(route.method);
    if (route.method == "GET") methods.push_back("HEAD");
  }
  std::ranges::sort(methods);
  // `unique` drops only neighbouring duplicates, so the sort has to come first.
  methods.erase(std::unique(methods.begin(), methods.end()), methods.end());
  return methods;
}

}  // namespace pelko::http

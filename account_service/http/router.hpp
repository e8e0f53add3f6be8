#pragma once
// Path patterns with "{name}" segments, the handlers behind them, and the
// methods each path answers, so that a known path with a wrong method gets
// 405 with an Allow header instead of 404.
#include <boost/container/small_vector.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/message.hpp"

namespace pelko::http {

struct RouteOptions {
  BodyClass body = BodyClass::json;
  // The handler never blocks (no hashing, network or database writes; reads
  // through the store's reading connections are fine): it runs on the I/O
  // thread and skips the hop to the worker pool and back.
  bool nonblocking = false;
};

class Router {
 public:
  using Handler = http::Handler;
  using AsyncHandler = http::AsyncHandler;

  void get(const std::string& pattern, Handler handler, RouteOptions options = {});
  void post(const std::string& pattern, Handler handler, RouteOptions options = {});
  void put(const std::string& pattern, Handler handler, RouteOptions options = {});
  void del(const std::string& pattern, Handler handler, RouteOptions options = {});
  void patch(const std::string& pattern, Handler handler, RouteOptions options = {});
  // A handler that answers later through its Responder.
  void add_async(const std::string& method, const std::string& pattern, AsyncHandler handler,
                 RouteOptions options = {});

  struct Match {
    const AsyncHandler* handler = nullptr;  // null when no route has this method
    std::map<std::string, std::string> path_params;
    BodyClass body = BodyClass::json;
    bool nonblocking = false;
    std::vector<std::string> allowed;  // set when the path matches another method
  };
  // HEAD is answered by the GET route. `path` is percent-decoded.
  Match find(std::string_view method, std::string_view path) const;

  // Methods registered for patterns matching `path`, sorted; HEAD with GET.
  std::vector<std::string> allowed_methods(std::string_view path) const;

 private:
  struct Segment {
    std::string text;  // the literal, or the capture's name
    bool capture = false;
  };
  struct Route {
    std::string method;
    std::vector<Segment> segments;  // "{name}" captures one segment
    long literals = 0;              // a literal segment beats a capture
    AsyncHandler handler;
    RouteOptions options;
  };
  // A request path's segments; paths deeper than this are rare and spill.
  using PathSegments = boost::container::small_vector<std::string_view, 8>;
  static PathSegments split_path(std::string_view path);
  void add(const std::string& method, const std::string& pattern, AsyncHandler handler,
           RouteOptions options);
  static bool matches(const Route& route, const PathSegments& segments);

  std::vector<Route> routes_;
};

}  // namespace pelko::http

namespace pelko {
using http::Router;
}  // namespace pelko

#pragma once
// Registers handlers with the HTTP server and remembers which methods each
// path pattern answers, so that a known path with a wrong method gets 405
// with an Allow header instead of 404.
#include <httplib.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace pelko {

class Router {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  explicit Router(httplib::Server& server) : server_(server) {}

  void get(const std::string& pattern, Handler handler);
  void post(const std::string& pattern, Handler handler);
  void put(const std::string& pattern, Handler handler);
  void del(const std::string& pattern, Handler handler);

  // Methods registered for patterns matching `path`, sorted; HEAD with GET.
  std::vector<std::string> allowed_methods(const std::string& path) const;

 private:
  void remember(const std::string& method, const std::string& pattern);

  struct Route {
    std::string method;
    std::regex pattern;
  };
  httplib::Server& server_;
  std::vector<Route> routes_;
};

}  // namespace pelko

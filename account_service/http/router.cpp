#include "http/router.hpp"

#include <algorithm>

namespace pelko {

void Router::remember(const std::string& method, const std::string& pattern) {
  routes_.push_back(Route{method, std::regex(pattern)});
}

void Router::get(const std::string& pattern, Handler handler) {
  remember("GET", pattern);
  server_.Get(pattern, std::move(handler));
}

void Router::post(const std::string& pattern, Handler handler) {
  remember("POST", pattern);
  server_.Post(pattern, std::move(handler));
}

void Router::put(const std::string& pattern, Handler handler) {
  remember("PUT", pattern);
  server_.Put(pattern, std::move(handler));
}

void Router::del(const std::string& pattern, Handler handler) {
  remember("DELETE", pattern);
  server_.Delete(pattern, std::move(handler));
}

std::vector<std::string> Router::allowed_methods(const std::string& path) const {
  std::vector<std::string> methods;
  for (const auto& route : routes_) {
    if (!std::regex_match(path, route.pattern)) continue;
    methods.push_back(route.method);
    if (route.method == "GET") methods.push_back("HEAD");
  }
  std::ranges::sort(methods);
  methods.erase(std::unique(methods.begin(), methods.end()), methods.end());
  return methods;
}

}  // namespace pelko

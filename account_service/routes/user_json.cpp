#include "routes/user_json.hpp"

#include <algorithm>

#include "http/errors.hpp"

namespace pelko {

namespace {

// Printable ASCII: the JSON library writes it as it stands, with only '"'
// and '\' escaped.
bool plain(std::string_view text) {
  return std::ranges::all_of(text, [](unsigned char c) { return c >= 0x20 && c < 0x7f; });
}

void append_plain_string(std::string& out, std::string_view text) {
  out += '"';
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '"' && text[i] != '\\') continue;
    out.append(text, run, i - run);
    out += '\\';
    run = i;
  }
  out.append(text, run);
  out += '"';
}

}  // namespace

nlohmann::json user_json(const User& user) {
  return {{"id", user.id}, {"displayName", user.display_name}, {"email", user.email}};
}

std::string user_json_text(const User& user) {
  // The status read answers this on every start of every client. Building
  // the JSON value and serializing it was most of that answer's cost, so
  // the common case is written directly; anything the library would have to
  // escape or validate goes through it.
  if (!plain(user.display_name) || !plain(user.email)) return dump_json(user_json(user));
  std::string out;
  out.reserve(40 + user.display_name.size() + user.email.size());
  out += "{\"displayName\":";
  append_plain_string(out, user.display_name);
  out += ",\"email\":";
  append_plain_string(out, user.email);
  out += ",\"id\":";
  out += std::to_string(user.id);
  out += '}';
  return out;
}

}  // namespace pelko

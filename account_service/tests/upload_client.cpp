/*
 * Builds multipart form bodies and posts them to the service under a user's session cookie. An
 * upload passes one part through form_body, and send_form posts the result and copies the reply
 * into an Answer. The body and the Content-Type header must use the same kBoundary, or the
 * receiver cannot split the parts.
 */
#include "upload_client.hpp"

namespace pelko::test {

using nlohmann::json;

std::string form_body(const std::vector<FilePart>& parts,
                      const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string body;
  for (const auto& [name, value] : fields) {
    body += "--" + std::string(kBoundary) + "\r\nContent-Disposition: form-data; name=\"" + name +
            "\"\r\n\r\n" + value + "\r\n";
  }
  for (const auto& p : parts) {
    body += "--" + std::string(kBoundary) + "\r\nContent-Disposition: form-data; name=\"" +
            p.field + "\"; filename=\"" + p.filename + "\"\r\n";
    if (!p.content_type.empty()) body += "Content-Type: " + p.content_type + "\r\n";
    body += "\r\n" + p.data + "\r\n";
  }
  body += "--" + std::string(kBoundary) + "--\r\n";
  return body;
}

Answer send_form(ChatFixture& f, const ChatUser& who, const std::string& path,
                 const std::string& body) {
  auto client = f.service().client();
  client.set_read_timeout(30, 0);
  httplib::Headers headers = {{"Cookie", "pelko_session=" + who.token}};
  auto res = client.Post(path.c_str(), headers, body,
                         "multipart/form-data; boundary=" + std::string(kBoundary));
  Answer answer;
  // Without a response, as on a refused connection or a time-out, the caller gets the default
  // Answer.
  if (!res) return answer;
  answer.status = res->status;
  answer.headers = res->headers;
  answer.raw = res->body;
  // Exceptions are off: a reply that is not JSON gives a discarded value, and raw still holds its
  // bytes.
  answer.body = json::parse(res->body, nullptr, false);
  return answer;
}

Answer upload(ChatFixture& f, const ChatUser& who, const FilePart& part) {
  return send_form(f, who,
                   "/api/pelko-api/attachments?organizationId=" + std::to_string(who.project),
                   form_body({part}));
}

std::string path_of(const json& record) {
  const auto url = record.at("url").get<std::string>();
  return url.substr(url.find("/api/"));
}

}  // namespace pelko::test

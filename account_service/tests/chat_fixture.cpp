/*
 * Starts a service for a test, signs up two users directly in its store and session table, and
 * then talks to it over HTTP as either of them. The constructor does the setup in a fixed order,
 * because make_user needs the service that the port search leaves running. The route helpers all
 * go through call, which adds the user's session cookie and turns the HTTP result into an Answer.
 * bind_thread and the completion helpers agree on a thread key, which links a completion to a
 * conversation.
 */
#include "chat_fixture.hpp"

#include <stdexcept>

#include "auth/new_account.hpp"

namespace pelko::test {

using nlohmann::json;

ChatFixture::ChatFixture(int first_port, int last_port, std::function<void(Config&)> configure) {
  // Both ends of the range are tried, and the first service that starts ends the loop. A
  // first_port above last_port tries nothing and reaches the throw below.
  for (int port = first_port; port <= last_port && !service_; ++port) {
    try {
      service_ = std::make_unique<LiveService>(LiveService::Setup{}, [&](Config& config) {
        // The port is set before configure runs, so configure has the last word on every setting.
        config.port = port;
        if (configure) configure(config);
      });
    } catch (const std::runtime_error&) {
      // Taken: try the next port of the range.
    }
  }
  if (!service_) throw std::runtime_error("no free port for the service");
  ada_ = make_user("ada@example.org", "Ada");
  bob_ = make_user("bob@example.org", "Bob");
}

ChatUser ChatFixture::make_user(const std::string& email, const std::string& name) {
  auto account = create_account(service_->store(), email, name, "unused-hash", "offline");
  // project_error is separate from the account result, so an account whose project step reported
  // an error is refused too.
  if (!account || !account->project_error.empty()) throw std::runtime_error("account for " + email);
  ChatUser who;
  who.user = account->user;
  auto projects = service_->store().projects_of_user(who.user.id);
  if (!projects || projects->empty()) throw std::runtime_error("starter project for " + email);
  who.project = projects->front().id;
  // The session is made in the service's own table without a login, which is why the password hash
  // above can be a dummy.
  auto session = service_->server().context().sessions.create(who.user.id);
  if (!session) throw std::runtime_error(session.error());
  who.token = session->token;
  return who;
}

Answer ChatFixture::call(const ChatUser& who, const std::string& method, const std::string& path,
                         const json& body, const httplib::Headers& extra) {
  auto client = service_->client();
  client.set_read_timeout(30, 0);
  httplib::Headers headers = extra;
  // Headers is a multimap, so this adds the cookie beside the entries of extra and replaces none
  // of them.
  headers.emplace("Cookie", "pelko_session=" + who.token);
  const std::string payload = body.is_null() ? std::string() : body.dump();
  // GET and DELETE send no payload, and a method name other than these three is sent as POST.
  httplib::Result res = method == "GET"      ? client.Get(path.c_str(), headers)
                        : method == "DELETE" ? client.Delete(path.c_str(), headers)
                        : method == "PUT"
                            ? client.Put(path.c_str(), headers, payload, "application/json")
                            : client.Post(path.c_str(), headers, payload, "application/json");
  Answer answer;
  // Without an HTTP response, a timeout included, the Answer keeps status 0, which no status check
  // can mistake for a reply.
  if (!res) return answer;
  answer.status = res->status;
  answer.headers = res->headers;
  answer.raw = res->body;
  // With exceptions off, a body that is not JSON becomes a discarded value; raw still holds its
  // bytes for failure messages.
  answer.body = res->body.empty() ? json(nullptr) : json::parse(res->body, nullptr, false);
  return answer;
}

json ChatFixture::bind_thread(const ChatUser& who, const std::string& thread,
                              const std::string& title) {
  // The contact comes first because the conversation needs its id. For user 7 and thread k1 the
  // external id is "admin_id:7:thread:k1".
  auto contact =
      call(who, "POST", "/api/pelko-api/chat-message/contact",
           {{"externalId", "admin_id:" + std::to_string(who.user.id) + ":thread:" + thread},
            {"name", who.user.display_name},
            {"email", who.user.email},
            {"organizationId", who.project}});
  EXPECT_EQ(contact.status, 200) << contact.raw;
  auto conversation =
      call(who, "POST", "/api/pelko-api/chat-message/conversation",
           {{"name", title}, {"contactId", contact.body["id"]}, {"courseId", nullptr}});
  EXPECT_EQ(conversation.status, 200) << conversation.raw;
  return conversation.body;
}

namespace {
// The user field carries the thread key in the form that ends the contact's external id, such as
// "thread:k1".
json completion_body(const std::string& thread, const std::string& text) {
  return {{"model", "tarnix-chat"},
          {"messages", json::array({{{"role", "user"}, {"content", text}}})},
          {"stream", false},
          {"user", "thread:" + thread}};
}
}  // namespace

Answer ChatFixture::complete(const ChatUser& who, std::int64_t agent_id, const std::string& thread,
                             const std::string& text, const std::string& request_id) {
  return complete(who, agent_id, completion_body(thread, text), request_id);
}

Answer ChatFixture::complete(const ChatUser& who, std::int64_t agent_id, const json& body,
                             const std::string& request_id) {
  return call(who, "POST",
              "/api/pelko-api/chat/completions?organizationId=" + std::to_string(who.project) +
                  "&agentId=" + std::to_string(agent_id),
              body, {{"X-Pelko-Request-Id", request_id}});
}

Answer ChatFixture::auto_complete(const ChatUser& who, const std::string& thread,
                                  const std::string& text, const std::string& request_id) {
  return call(who, "POST",
              "/api/pelko-api/chat/auto-completions?organizationId=" + std::to_string(who.project),
              completion_body(thread, text), {{"X-Pelko-Request-Id", request_id}});
}

std::int64_t ChatFixture::agent_id(const ChatUser& who, const std::string& name) {
  auto agents = service_->store().agents_of_project(who.project);
  if (agents) {
    for (const auto& agent : *agents) {
      if (agent.name == name) return agent.id;
    }
  }
  throw std::runtime_error("no agent " + name);
}

}  // namespace pelko::test

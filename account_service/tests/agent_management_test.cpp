// The owner's agent routes over real HTTP: create, change and delete in the
// user's own projects, refusals for everyone else, one sentence per invalid
// field, and providers offered by name only.
#include <gtest/gtest.h>

#include <cctype>

#include "account_client.hpp"
#include "support.hpp"

namespace pelko {
namespace {

using nlohmann::json;
using test::AccountClient;
using test::LiveService;
using test::Reply;

// Planted in the lab provider so that the last test can search the answers for them; they must
// stay distinctive enough not to occur in an answer by chance.
constexpr const char* kSecretHost = "secret-host.example";
constexpr const char* kSecretKeyEnv = "LAB_SECRET_KEY_ENV";

// A service with two signed-in users, each with a project of their own; every test builds its own.
// The service is declared before the clients because they read its port while being constructed.
struct Owners {
  LiveService service;
  AccountClient ada{service.port()};
  AccountClient bob{service.port()};
  std::int64_t ada_project = 0;
  std::int64_t bob_project = 0;

  // Signing up also yields the agents listing with the user's own project first, so its
  // organizationId is the project id the routes expect.
  Owners() {
    for (auto* client : {&ada, &bob}) {
      const std::string email = client == &ada ? "ada@example.org" : "bob@example.org";
      (client == &ada ? ada_project : bob_project) =
          client->sign_up_and_in(email)[0]["organizationId"];
    }
  }

  // A provider an administrator added, with a second model that one of its
  // agents uses (so the catalog lists it under the provider).
  void add_lab_provider() {
    Provider lab;
    lab.name = "lab";
    lab.base_url = std::string("https://") + kSecretHost + "/v1";
    lab.model = "lab-large";
    lab.api_key_env = kSecretKeyEnv;
    // The ASSERT macros return from the function on failure, so they need one that returns void; a
    // constructor could not hold them.
    auto created = service.store().create_provider(lab);
    ASSERT_TRUE(created) << created.error();
    // Written straight to the store, past the sign-up route. The lab agent thus sits in a third
    // project, and neither Ada nor Bob has an agent on this provider to begin with.
    auto owner = service.store().create_user("admin@example.org", "Admin", "");
    ASSERT_TRUE(owner) << owner.error();
    auto admin = service.store().create_project("Admin's", owner->id);
    ASSERT_TRUE(admin) << admin.error();
    // The last braces leave the prompt unset, and the agent stays active by default.
    ASSERT_TRUE(service.store().create_agent({admin->id, "Small", created->id, "lab-small", {}}));
  }

  static std::string agents(std::int64_t project) {
    return "/api/pelko-api/agents?organizationId=" + std::to_string(project);
  }
  static std::string agent(std::int64_t project, std::int64_t id) {
    return "/api/pelko-api/agents/" + std::to_string(id) +
           "?organizationId=" + std::to_string(project);
  }
  // Goes through send() because the client has helpers for GET, POST and PUT only; the content
  // type must then be given by hand.
  static Reply patch(AccountClient& who, const std::string& target, const json& body) {
    return who.send("PATCH", target, body.dump(), {{"Content-Type", "application/json"}});
  }
  // The agent as the bar's configuration load sees it.
  json listed(AccountClient& who, std::int64_t id) {
    // Looks through every project in the caller's listing. A missing agent comes back as JSON
    // null, which the deletion test compares against.
    for (const auto& project : who.get("/api/pelko-api/agents").json()) {
      for (const auto& entry : project["agents"]) {
        if (entry["id"] == id) return entry;
      }
    }
    return nullptr;
  }
};

// Follows one agent through its whole life, checking each step both in the direct answer and in
// the listing, so that a change which is echoed but not stored is noticed.
TEST(AgentManagement, OwnerCreatesChangesAndDeletesAnAgent) {
  Owners f;
  auto created =
      f.ada.post(Owners::agents(f.ada_project),
                 {{"name", "  Researcher "}, {"prompt", "Cite sources."}, {"provider", "offline"}});
  ASSERT_EQ(created.status, 201) << created.body;
  const auto id = created.json()["id"].get<std::int64_t>();
  // Sent with blanks on both sides, stored trimmed.
  EXPECT_EQ(created.json()["name"], "Researcher");
  EXPECT_EQ(created.json()["prompt"], "Cite sources.");
  // No model was sent, so the agent shows that of its provider, which is also called "offline".
  EXPECT_EQ(created.json()["model"], "offline");
  EXPECT_EQ(created.json()["isActive"], true);
  EXPECT_EQ(created.json()["root"], false);
  EXPECT_EQ(created.json()["organizationId"], f.ada_project);
  EXPECT_EQ(f.listed(f.ada, id)["name"], "Researcher");

  // An empty prompt removes the instruction and reads back as null. The agent is switched off in
  // the same request, yet must remain in the listing.
  auto changed = Owners::patch(f.ada, Owners::agent(f.ada_project, id),
                               {{"name", "Reviewer"}, {"prompt", ""}, {"isActive", false}});
  ASSERT_EQ(changed.status, 200) << changed.body;
  EXPECT_EQ(changed.json()["name"], "Reviewer");
  EXPECT_EQ(changed.json()["prompt"], nullptr);
  const auto seen = f.listed(f.ada, id);
  EXPECT_EQ(seen["name"], "Reviewer");
  EXPECT_EQ(seen["isActive"], false);
  // A change of one field keeps the others.
  auto renamed = Owners::patch(f.ada, Owners::agent(f.ada_project, id), {{"name", "Critic"}});
  EXPECT_EQ(renamed.json()["isActive"], false);

  auto owned = f.ada.get("/api/pelko-api/owned-agents");
  ASSERT_EQ(owned.status, 200);
  // The answer has one entry per project, not per agent: Ada owns a single project, however many
  // agents it holds.
  ASSERT_EQ(owned.json().size(), 1u);
  EXPECT_EQ(owned.json()[0]["organizationId"], f.ada_project);
  EXPECT_TRUE(f.bob.get("/api/pelko-api/owned-agents").body.find("Critic") == std::string::npos);

  EXPECT_EQ(f.ada.send("DELETE", Owners::agent(f.ada_project, id)).status, 204);
  EXPECT_EQ(f.listed(f.ada, id), nullptr);
  // Once deleted, the agent is unknown to both methods. They share one call, so DELETE carries the
  // empty JSON body too.
  for (const auto& method : {"DELETE", "PATCH"}) {
    auto again = f.ada.send(method, Owners::agent(f.ada_project, id), "{}",
                            {{"Content-Type", "application/json"}});
    EXPECT_EQ(again.status, 404) << method;
    EXPECT_EQ(again.error_code(), "not_found");
  }
}

// Covers a project that has an explicit list of enabled agents: an agent created active is
// appended to it, one created inactive is left out.
TEST(AgentManagement, ANewAgentJoinsTheProjectsListOfSwitchedOnAgents) {
  Owners f;
  const auto settings = "/api/pelko-api/settings?organizationId=" + std::to_string(f.ada_project);
  const auto first = f.ada.get("/api/pelko-api/agents").json()[0]["agents"][0]["id"];
  // Stores a list with just the first agent, so that what creation adds can be told apart.
  ASSERT_EQ(f.ada.put(settings, {{"enabledAgentIds", {first}}}).status, 200);
  auto on = f.ada.post(Owners::agents(f.ada_project), {{"name", "On"}, {"provider", "offline"}});
  auto off = f.ada.post(Owners::agents(f.ada_project),
                        {{"name", "Off"}, {"provider", "offline"}, {"isActive", false}});
  ASSERT_EQ(on.status, 201);
  ASSERT_EQ(off.status, 201);
  // Order counts in this comparison: the earlier entry first, then "On"; "Off" must be absent.
  EXPECT_EQ(f.ada.get(settings).json()["enabledAgentIds"], json::array({first, on.json()["id"]}));
}

TEST(AgentManagement, DeletingTheMainAgentHandsTheRoleToTheOldestRemaining) {
  Owners f;
  const auto agents = f.ada.get("/api/pelko-api/agents").json()[0]["agents"];
  // At least one agent must remain after the deletion to take over the role.
  ASSERT_GE(agents.size(), 2u);
  // Oldest is taken as the lowest id. With ids 4 (main), 5 and 6, root becomes 4 and oldest_other
  // 5. A root still at 0 means no main agent was listed, which the assertion below catches.
  std::int64_t root = 0, oldest_other = INT64_MAX;
  for (const auto& a : agents) {
    if (a["root"] == true)
      root = a["id"];
    else
      oldest_other = std::min(oldest_other, a["id"].get<std::int64_t>());
  }
  ASSERT_GT(root, 0);
  ASSERT_EQ(f.ada.send("DELETE", Owners::agent(f.ada_project, root)).status, 204);
  EXPECT_EQ(f.listed(f.ada, oldest_other)["root"], true);
}

// Bob is signed in but owns another project, so he gets 403; a guest without a session gets 401.
// Ada's agent is captured first and compared at the end.
TEST(AgentManagement, EveryoneButTheOwnerIsRefusedAndNothingChanges) {
  Owners f;
  const auto ada_agent = f.ada.get("/api/pelko-api/agents").json()[0]["agents"][0];
  const auto id = ada_agent["id"].get<std::int64_t>();
  // The requests run while this list is being built, so all four have been answered before the
  // first check.
  const std::vector<std::pair<std::string, Reply>> attempts = {
      {"create",
       f.bob.post(Owners::agents(f.ada_project), {{"name", "Spy"}, {"provider", "offline"}})},
      {"change", Owners::patch(f.bob, Owners::agent(f.ada_project, id), {{"name", "Taken"}})},
      {"delete", f.bob.send("DELETE", Owners::agent(f.ada_project, id))},
      // A project that does not exist answers the same, so ids tell nothing.
      {"missing project",
       f.bob.post(Owners::agents(999'999), {{"name", "X"}, {"provider", "offline"}})},
  };
  for (const auto& [label, reply] : attempts) {
    SCOPED_TRACE(label);
    EXPECT_EQ(reply.status, 403);
    EXPECT_EQ(reply.error_code(), "not_project_owner");
    EXPECT_EQ(reply.json()["error"]["type"], "permission_error");
  }
  // Ada's agent through Bob's own project: not there.
  EXPECT_EQ(f.bob.send("DELETE", Owners::agent(f.bob_project, id)).status, 404);
  // Compares the whole entry, so a changed name, a lost role or a deletion would all show.
  EXPECT_EQ(f.listed(f.ada, id), ada_agent);

  AccountClient guest(f.service.port());
  EXPECT_EQ(guest.get("/api/pelko-api/agent-providers").status, 401);
  // This body names no provider, which would earn the owner a 400; the 401 shows that the session
  // is checked before the fields.
  EXPECT_EQ(guest.post(Owners::agents(f.ada_project), {{"name", "X"}}).status, 401);
}

// Each body has one fault, and the error must name that field. The agents are captured beforehand
// and compared after all the refusals.
TEST(AgentManagement, RefusesEachInvalidFieldWithOneSentenceAndStoresNothing) {
  Owners f;
  // Makes "lab-small" a model the service knows, so the case below is refused because the offline
  // provider lacks it, not because the name is unknown everywhere.
  f.add_lab_provider();
  const auto before = f.ada.get("/api/pelko-api/owned-agents").json();
  // Label for the trace, request body, and the field the error must name. The two length cases are
  // 201 characters for a name and 20'001 for a prompt.
  const std::vector<std::tuple<const char*, json, const char*>> cases = {
      {"no name", {{"provider", "offline"}}, "name"},
      {"blank name", {{"name", "  "}, {"provider", "offline"}}, "name"},
      {"name as number", {{"name", 7}, {"provider", "offline"}}, "name"},
      {"name of 201 characters",
       {{"name", std::string(201, 'x')}, {"provider", "offline"}},
       "name"},
      {"name over two lines", {{"name", "a\nb"}, {"provider", "offline"}}, "name"},
      {"no provider", {{"name", "A"}}, "provider"},
      {"unknown provider", {{"name", "A"}, {"provider", "nope"}}, "provider"},
      {"model the provider lacks",
       {{"name", "A"}, {"provider", "offline"}, {"model", "lab-small"}},
       "model"},
      {"prompt too long",
       {{"name", "A"}, {"provider", "offline"}, {"prompt", std::string(20'001, 'p')}},
       "prompt"},
      {"prompt as list", {{"name", "A"}, {"provider", "offline"}, {"prompt", {"a"}}}, "prompt"},
      {"enabled as text",
       {{"name", "A"}, {"provider", "offline"}, {"isActive", "yes"}},
       "isActive"},
      {"unknown field", {{"name", "A"}, {"provider", "offline"}, {"baseUrl", "x"}}, "baseUrl"},
  };
  for (const auto& [label, body, field] : cases) {
    SCOPED_TRACE(label);
    auto reply = f.ada.post(Owners::agents(f.ada_project), body);
    ASSERT_EQ(reply.status, 400) << reply.body;
    const auto error = reply.json()["error"];
    EXPECT_EQ(error["code"], "invalid_request");
    EXPECT_EQ(error["details"]["field"], field);
    const auto message = error["message"].get<std::string>();
    // One sentence: a capital first, a period last, no line breaks.
    EXPECT_TRUE(!message.empty() && std::isupper(static_cast<unsigned char>(message[0])));
    EXPECT_TRUE(message.ends_with('.')) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos);
  }
  // The 200-character bound itself is accepted, counted in characters.
  std::string long_name;
  // "é" takes two bytes in UTF-8, so this name is 200 characters but 400 bytes; a limit counted in
  // bytes would refuse it.
  for (int i = 0; i < 200; ++i) long_name += "é";
  // Has to come before the accepted request below, which does add an agent.
  EXPECT_EQ(f.ada.get("/api/pelko-api/owned-agents").json(), before);
  EXPECT_EQ(
      f.ada.post(Owners::agents(f.ada_project), {{"name", long_name}, {"provider", "lab"}}).status,
      201);

  const auto id = before[0]["agents"][0]["id"].get<std::int64_t>();
  // The name alone would be accepted. Since the model is not, the whole change must be dropped,
  // and the listing still shows the old name.
  auto bad_change =
      Owners::patch(f.ada, Owners::agent(f.ada_project, id), {{"name", "Fine"}, {"model", "nope"}});
  EXPECT_EQ(bad_change.status, 400);
  EXPECT_EQ(f.listed(f.ada, id)["name"], before[0]["agents"][0]["name"]);
}

// Walks an agent from the lab provider to the offline one and back, gathering the answers on the
// way. At the end each gathered body is searched for the provider's host and its key variable.
TEST(AgentManagement, ProvidersAreOfferedByNameAndModelAndTheirSecretsNeverLeave) {
  Owners f;
  f.add_lab_provider();
  std::vector<Reply> answers;
  auto offered = f.ada.get("/api/pelko-api/agent-providers");
  ASSERT_EQ(offered.status, 200);
  answers.push_back(offered);
  // Stays null unless the loop finds the provider, so the is_object() check doubles as the check
  // that it was offered.
  json lab;
  const auto providers = offered.json()["providers"];
  for (const auto& provider : providers) {
    if (provider["name"] == "lab") lab = provider;
    if (provider["name"] == "offline") {
      EXPECT_EQ(provider["offline"], true);
    }
  }
  ASSERT_TRUE(lab.is_object()) << offered.body;
  EXPECT_EQ(lab["offline"], false);
  EXPECT_EQ(lab["defaultModel"], "lab-large");
  // "lab-large" is the provider's own model; "lab-small" is there through the administrator's
  // agent. The extra parentheses keep the macro from splitting the braces at their commas.
  EXPECT_EQ(lab["models"], (json{{{"id", "lab-large"}, {"title", "lab-large"}},
                                 {{"id", "lab-small"}, {"title", "lab-small"}}}));

  auto created = f.ada.post(Owners::agents(f.ada_project),
                            {{"name", "Lab"}, {"provider", "lab"}, {"model", "lab-small"}});
  ASSERT_EQ(created.status, 201) << created.body;
  answers.push_back(created);
  EXPECT_EQ(created.json()["provider"], "lab");
  EXPECT_EQ(created.json()["model"], "lab-small");
  const auto id = created.json()["id"].get<std::int64_t>();

  // A new provider without a model takes that provider's own model.
  auto moved = Owners::patch(f.ada, Owners::agent(f.ada_project, id), {{"provider", "offline"}});
  ASSERT_EQ(moved.status, 200) << moved.body;
  answers.push_back(moved);
  // Keeping "lab-small" would leave the agent with a model its new provider does not have.
  EXPECT_EQ(moved.json()["model"], "offline");
  // A model alone is checked against the agent's present provider.
  EXPECT_EQ(Owners::patch(f.ada, Owners::agent(f.ada_project, id), {{"model", "lab-small"}}).status,
            400);
  // With both fields sent, the model is judged against the provider in the same request:
  // "lab-large" passes although the agent is still on the offline provider.
  auto back = Owners::patch(f.ada, Owners::agent(f.ada_project, id),
                            {{"provider", "lab"}, {"model", "lab-large"}});
  answers.push_back(back);
  EXPECT_EQ(back.json()["model"], "lab-large");

  answers.push_back(f.ada.get("/api/pelko-api/owned-agents"));
  answers.push_back(f.ada.get("/api/pelko-api/agents"));
  // A refusal is gathered as well, since an error text about a lab model could also mention the
  // provider's settings.
  answers.push_back(f.ada.post(Owners::agents(f.ada_project),
                               {{"name", "X"}, {"provider", "lab"}, {"model", "z"}}));
  for (const auto& answer : answers) {
    EXPECT_EQ(answer.body.find(kSecretHost), std::string::npos) << answer.body;
    EXPECT_EQ(answer.body.find(kSecretKeyEnv), std::string::npos) << answer.body;
  }
}

}  // namespace
}  // namespace pelko

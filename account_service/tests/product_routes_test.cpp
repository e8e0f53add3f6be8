// The signed-in user's catalog, project settings, agent settings, memories,
// skills and credits over real HTTP; other users' projects stay invisible.
#include <gtest/gtest.h>

#include "account_client.hpp"
#include "support.hpp"

namespace pelko {
namespace {

using nlohmann::json;
using test::AccountClient;
using test::LiveService;

// Checks the product API as two signed-up users see it, one acting on their own project and
// sometimes on the other's. Each test builds its own TwoUsers, which starts a service, signs both
// clients up and in, and keeps the organization and agent ids they receive. The path helpers turn
// those ids into URLs, so a test can pair either client with either project or agent. Tests then
// compare status codes and JSON, and after refused writes they usually read the record again to
// show that the stored value survived.
struct TwoUsers {
  LiveService service;
  // Members are initialised in declaration order, so the service must stay above the clients:
  // their initialisers already ask it for its port. It is also destroyed after them.
  AccountClient ada{service.port()};
  AccountClient bob{service.port()};
  std::int64_t ada_project = 0;
  std::int64_t bob_project = 0;
  std::int64_t ada_agent = 0;
  std::int64_t bob_agent = 0;

  // Signs both users up with the same steps and picks the target fields by comparing the client's
  // address. It takes the first project and that project's first agent, so sign-up must give a new
  // user at least one project holding at least one agent.
  TwoUsers() {
    for (auto* client : {&ada, &bob}) {
      const std::string email = client == &ada ? "ada@example.org" : "bob@example.org";
      const auto projects = client->sign_up_and_in(email);
      (client == &ada ? ada_project : bob_project) = projects[0]["organizationId"];
      (client == &ada ? ada_agent : bob_agent) = projects[0]["agents"][0]["id"];
    }
  }
  std::string settings(std::int64_t project) {
    return "/api/pelko-api/settings?organizationId=" + std::to_string(project);
  }
  // The rest goes before the query string and so must not carry a query of its own: project 3,
  // agent 7 and "memories" give /api/pelko-api/agents/7/memories?organizationId=3. Project and
  // agent are separate arguments so that a test can combine ids that do not belong together.
  std::string agent_path(std::int64_t project, std::int64_t agent, const std::string& rest) {
    return "/api/pelko-api/agents/" + std::to_string(agent) + "/" + rest +
           "?organizationId=" + std::to_string(project);
  }
};

TEST(ProjectSettings, AreWholeRecordsAndAPartialPutKeepsTheOtherFields) {
  TwoUsers f;
  auto empty = f.ada.get(f.settings(f.ada_project));
  ASSERT_EQ(empty.status, 200);
  // Before anything is stored, all seven keys are present with null. Comparing the whole object
  // also catches a missing or an extra key. The outer parentheses keep the commas inside the
  // braces from splitting the macro's arguments.
  EXPECT_EQ(empty.json(), (json{{"masterModelId", nullptr},
                                {"mainSelectorAgentId", nullptr},
                                {"enabledAgentIds", nullptr},
                                {"userLanguage", nullptr},
                                {"consensusPrompt", nullptr},
                                {"clipboardHistory", nullptr},
                                {"pinnedChatIds", nullptr}}));

  ASSERT_EQ(f.ada
                .put(f.settings(f.ada_project),
                     {{"userLanguage", "de"}, {"enabledAgentIds", {f.ada_agent}}})
                .status,
            200);
  // This body names one field. The two stored by the previous request must survive it, and the
  // reply must still be the full record of seven. The selector accepts -1, while the next test
  // shows -3 being refused.
  auto partial = f.ada.put(f.settings(f.ada_project), {{"mainSelectorAgentId", -1}});
  ASSERT_EQ(partial.status, 200);
  const auto record = partial.json();
  EXPECT_EQ(record["mainSelectorAgentId"], -1);
  EXPECT_EQ(record["userLanguage"], "de");
  EXPECT_EQ(record["enabledAgentIds"], json::array({f.ada_agent}));
  EXPECT_EQ(record["pinnedChatIds"], nullptr);
  EXPECT_EQ(record.size(), 7u);
  // The reply to a PUT equals what a later GET returns, so a client can use the reply as its new
  // state without asking again.
  EXPECT_EQ(f.ada.get(f.settings(f.ada_project)).json(), record);
  // Null clears a field.
  EXPECT_EQ(
      f.ada.put(f.settings(f.ada_project), {{"userLanguage", nullptr}}).json()["userLanguage"],
      nullptr);
}

TEST(ProjectSettings, RefusesUnknownAndIllTypedFieldsWithoutChangingAnything) {
  TwoUsers f;
  // Stores a known value first. Without it, the check at the end could not tell an untouched
  // record from one that a refused request had cleared.
  ASSERT_EQ(f.ada.put(f.settings(f.ada_project), {{"consensusPrompt", "be brief"}}).status, 200);
  // Each body breaks one rule: an unknown key, a wrong type or a value out of range. The last one
  // puts a valid language beside a bad model id, so a service that wrote fields one by one while
  // checking them would leave "fr" behind.
  const std::vector<std::pair<const char*, json>> cases = {
      {"unknown field", {{"theme", "dark"}}},
      {"model id as text", {{"masterModelId", "5"}}},
      {"model id zero", {{"masterModelId", 0}}},
      {"selector -3", {{"mainSelectorAgentId", -3}}},
      {"ids not integers", {{"enabledAgentIds", {1, "2"}}}},
      {"language with spaces", {{"userLanguage", "en US"}}},
      {"prompt as number", {{"consensusPrompt", 3}}},
      {"clipboard of texts", {{"clipboardHistory", {"a"}}}},
      {"pins as numbers", {{"pinnedChatIds", {1}}}},
      {"merge flag as text", {{"clipboardHistoryMerge", "yes"}}},
      {"one good field, one bad", {{"userLanguage", "fr"}, {"masterModelId", -5}}},
  };
  for (const auto& [label, body] : cases) {
    SCOPED_TRACE(label);
    auto reply = f.ada.put(f.settings(f.ada_project), body);
    EXPECT_EQ(reply.status, 400) << reply.body;
  }
  // The body is valid JSON but an array, not an object, so it goes through send as raw text with
  // its own content type.
  EXPECT_EQ(
      f.ada.send("PUT", f.settings(f.ada_project), "[1]", {{"Content-Type", "application/json"}})
          .status,
      400);
  // The prompt still has its earlier value and the language is still null, so the valid half of
  // the mixed request was not applied either.
  auto kept = f.ada.get(f.settings(f.ada_project)).json();
  EXPECT_EQ(kept["consensusPrompt"], "be brief");
  EXPECT_EQ(kept["userLanguage"], nullptr);
}

TEST(ProjectSettings, MergesOrReplacesTheClipboardHistory) {
  TwoUsers f;
  // The text repeats the id, so two items with the same id also have the same content and count as
  // duplicates by either measure.
  auto item = [](const std::string& id, double at) {
    return json{{"id", id}, {"kind", "text"}, {"text", id}, {"timestampMs", at}};
  };
  f.ada.put(f.settings(f.ada_project), {{"clipboardHistory", {item("a", 1), item("b", 2)}}});
  // Stored are a at 1 and b at 2; sent are c at 3 and a at 1. The merge keeps a single a and
  // orders the result newest first: c, b, a.
  auto merged = f.ada.put(
      f.settings(f.ada_project),
      {{"clipboardHistory", {item("c", 3), item("a", 1)}}, {"clipboardHistoryMerge", true}});
  EXPECT_EQ(merged.json()["clipboardHistory"],
            json::array({item("c", 3), item("b", 2), item("a", 1)}));
  // The merge flag steers the request and is not a settings field, so it must not show up in the
  // returned record.
  EXPECT_FALSE(merged.json().contains("clipboardHistoryMerge"));
  auto replaced = f.ada.put(f.settings(f.ada_project), {{"clipboardHistory", {item("c", 3)}},
                                                        {"clipboardHistoryMerge", false}});
  EXPECT_EQ(replaced.json()["clipboardHistory"], json::array({item("c", 3)}));
}

TEST(ProjectSettings, MergedClipboardKeepsOneItemPerContentWhicheverDeviceSentIt) {
  TwoUsers f;
  // Id and text are separate here, so the same content can arrive under different ids.
  auto text = [](const std::string& id, const std::string& body, double at) {
    return json{{"id", id}, {"kind", "text"}, {"text", body}, {"timestampMs", at}};
  };
  // Two images built here differ in id and timestamp alone; file name, size, width and height are
  // the same, which is what lets the merge see them as one.
  auto image = [](const std::string& id, double at) {
    return json{{"id", id},    {"kind", "image"}, {"fileName", "shot.png"}, {"size", 2048},
                {"width", 64}, {"height", 32},    {"timestampMs", at}};
  };
  // Another device stored the same text and the same image under other ids.
  f.ada.put(f.settings(f.ada_project),
            {{"clipboardHistory", {text("laptop-1", "hello", 5), image("laptop-2", 4)}}});
  // The texts match although one has spaces around it, and the newer copy wins with its own
  // spelling: 9 beats 5, so " hello " stays. For the image the stored copy is newer, 4 against 1,
  // so laptop-2 stays. The winner is chosen by time, not by which side sent it.
  auto merged =
      f.ada.put(f.settings(f.ada_project),
                {{"clipboardHistory", {text("phone-1", " hello ", 9), image("phone-2", 1)}},
                 {"clipboardHistoryMerge", true}});
  ASSERT_EQ(merged.status, 200) << merged.body;
  EXPECT_EQ(merged.json()["clipboardHistory"],
            json::array({text("phone-1", " hello ", 9), image("laptop-2", 4)}));
}

TEST(ProjectSettings, RefusesAnOversizeClipboardWith413AndKeepsTheStoredOne) {
  TwoUsers f;
  auto item = [](int n, const std::string& body) {
    return json{{"id", std::to_string(n)}, {"kind", "text"}, {"text", body}, {"timestampMs", n}};
  };
  const json stored = json::array({item(1, "kept")});
  ASSERT_EQ(f.ada.put(f.settings(f.ada_project), {{"clipboardHistory", stored}}).status, 200);

  json fifty_one = json::array();
  // Numbers 0 to 50 make 51 items with distinct texts, so removing duplicates cannot shrink the
  // list. Dropping the last item then leaves exactly 50.
  for (int n = 0; n < 51; ++n) fifty_one.push_back(item(n, "copy " + std::to_string(n)));
  json fifty = fifty_one;
  fifty.erase(fifty.end() - 1);
  // One list has too many items, the other a single item that is too large. A text of 16,000
  // characters is refused while 15,900 pass at the end of the test; the item's other fields add to
  // its size.
  const std::vector<std::pair<const char*, json>> cases = {
      {"51 items", fifty_one},
      {"one item of 16001 bytes", json::array({item(2, std::string(16'000, 'x'))})},
  };
  for (const auto& [label, list] : cases) {
    SCOPED_TRACE(label);
    // Both modes are tried because the bounds have to hold for a merge as well as for a
    // replacement.
    for (const bool merge : {true, false}) {
      auto reply = f.ada.put(f.settings(f.ada_project),
                             {{"clipboardHistory", list}, {"clipboardHistoryMerge", merge}});
      // Size has its own status, 413, apart from the 400 for ill-typed fields, so a client can
      // tell "too much" from "malformed". The error object also needs a message that is not empty.
      EXPECT_EQ(reply.status, 413);
      EXPECT_EQ(reply.json()["error"]["code"], "payload_too_large");
      EXPECT_EQ(reply.json()["error"]["type"], "invalid_request_error");
      EXPECT_FALSE(reply.json()["error"]["message"].get<std::string>().empty());
    }
  }
  EXPECT_EQ(f.ada.get(f.settings(f.ada_project)).json()["clipboardHistory"], stored);
  // The bounds themselves are accepted.
  EXPECT_EQ(f.ada.put(f.settings(f.ada_project), {{"clipboardHistory", fifty}}).status, 200);
  EXPECT_EQ(f.ada
                .put(f.settings(f.ada_project),
                     {{"clipboardHistory", json::array({item(3, std::string(15'900, 'x'))})}})
                .status,
            200);
}

TEST(ProjectSettings, AnotherUsersClipboardCanBeNeitherReadNorMergedInto) {
  TwoUsers f;
  // The text doubles as a marker: the test searches the refused replies for it to detect a leak.
  const json bobs = json::array(
      {json{{"id", "b"}, {"kind", "text"}, {"text", "bob's copy"}, {"timestampMs", 1}}});
  ASSERT_EQ(f.bob.put(f.settings(f.bob_project), {{"clipboardHistory", bobs}}).status, 200);
  const json adas = json::array(
      {json{{"id", "a"}, {"kind", "text"}, {"text", "ada's copy"}, {"timestampMs", 2}}});
  // A merge that went through would return Bob's items in its reply, and a replacement would wipe
  // them. Both must end in 404 before the stored list is touched.
  for (const bool merge : {true, false}) {
    auto reply = f.ada.put(f.settings(f.bob_project),
                           {{"clipboardHistory", adas}, {"clipboardHistoryMerge", merge}});
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(reply.body.find("bob's copy"), std::string::npos);
  }
  auto read = f.ada.get(f.settings(f.bob_project));
  EXPECT_EQ(read.status, 404);
  EXPECT_EQ(read.body.find("bob's copy"), std::string::npos);
  // Bob reads his list back unchanged, which rules out a write hidden behind the 404.
  EXPECT_EQ(f.bob.get(f.settings(f.bob_project)).json()["clipboardHistory"], bobs);
}

TEST(ProjectAccess, AnotherUsersOrganizationIsNotFound) {
  TwoUsers f;
  // The stored prompt and the memory below both contain "bob", so one search of a reply body is
  // enough to spot either of them.
  ASSERT_EQ(f.bob.put(f.settings(f.bob_project), {{"consensusPrompt", "bob's secret"}}).status,
            200);
  ASSERT_EQ(
      f.bob.post(f.agent_path(f.bob_project, f.bob_agent, "memories"), {{"body", "bob's memory"}})
          .status,
      201);

  // Covers a foreign project, Ada's project with a foreign agent, and a project id that does not
  // exist. All get the same 404, so the answer does not tell a caller which ids are in use.
  const std::vector<std::pair<std::string, std::string>> probes = {
      {"GET", f.settings(f.bob_project)},
      {"PUT", f.settings(f.bob_project)},
      {"GET", f.agent_path(f.bob_project, f.bob_agent, "settings")},
      {"GET", f.agent_path(f.bob_project, f.bob_agent, "memories")},
      {"POST", f.agent_path(f.bob_project, f.bob_agent, "memories")},
      // Ada's own project with Bob's agent.
      {"GET", f.agent_path(f.ada_project, f.bob_agent, "settings")},
      {"GET", f.agent_path(f.ada_project, f.bob_agent, "memories")},
      {"GET", f.settings(999999)},
  };
  for (const auto& [method, path] : probes) {
    SCOPED_TRACE(method + " " + path);
    // One body serves all probes: "body" suits a memory and "consensusPrompt" suits the settings.
    // Since "body" is no settings field, the 404 for the PUT also shows that ownership is decided
    // before the fields are checked.
    auto reply = f.ada.send(method, path, R"({"body":"x","consensusPrompt":"x"})",
                            {{"Content-Type", "application/json"}});
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(reply.body.find("bob"), std::string::npos);
  }
  // A missing or non-numeric organization id is a malformed request and gets 400, unlike a
  // well-formed id the user cannot reach.
  EXPECT_EQ(f.ada.get("/api/pelko-api/settings").status, 400);
  EXPECT_EQ(f.ada.get("/api/pelko-api/settings?organizationId=abc").status, 400);
  EXPECT_EQ(f.bob.get(f.settings(f.bob_project)).json()["consensusPrompt"], "bob's secret");
  AccountClient guest(f.service.port());
  // Without a session the answer is 401, even though this project exists.
  EXPECT_EQ(guest.get(f.settings(f.ada_project)).status, 401);
}

TEST(AgentMemories, CanBeListedAddedAndDeletedAndShowInTheAgentSettings) {
  TwoUsers f;
  const auto memories = f.agent_path(f.ada_project, f.ada_agent, "memories");
  EXPECT_EQ(f.ada.get(memories).json(), json::array());
  auto first = f.ada.post(memories, {{"name", "Tone"}, {"body", "Prefer short answers."}});
  ASSERT_EQ(first.status, 201) << first.body;
  // The name may be left out; the service then fills in "Memory snippet". The body is required,
  // and the next requests show it refused when blank, missing or 100,001 characters long.
  auto second = f.ada.post(memories, {{"body", "The user works in Berlin."}});
  ASSERT_EQ(second.status, 201);
  EXPECT_EQ(second.json()["name"], "Memory snippet");
  EXPECT_EQ(f.ada.post(memories, {{"body", "   "}}).status, 400);
  EXPECT_EQ(f.ada.post(memories, {{"name", "x"}}).status, 400);
  EXPECT_EQ(f.ada.post(memories, {{"body", std::string(100'001, 'x')}}).status, 400);

  auto listed = f.ada.get(memories).json();
  // Two entries, although five were posted: the three refused requests stored nothing. The list
  // starts with the memory added first.
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["body"], "Prefer short answers.");

  auto settings = f.ada.get(f.agent_path(f.ada_project, f.ada_agent, "settings"));
  ASSERT_EQ(settings.status, 200);
  const auto record = settings.json();
  EXPECT_EQ(record["id"], f.ada_agent);
  EXPECT_EQ(record["organizationId"], f.ada_project);
  EXPECT_TRUE(record["name"].is_string());
  EXPECT_TRUE(record["prompt"].is_string());
  EXPECT_EQ(record["model"], "offline");
  // The agent's settings carry its memories too, so they must agree with the list route.
  EXPECT_EQ(record["memories"].size(), 2u);

  const auto first_id = std::to_string(first.json()["id"].get<std::int64_t>());
  const auto one = "/api/pelko-api/agents/" + std::to_string(f.ada_agent) + "/memories/" +
                   first_id + "?organizationId=" + std::to_string(f.ada_project);
  // Bob cannot delete it through his own project either.
  EXPECT_EQ(
      f.bob
          .send("DELETE", "/api/pelko-api/agents/" + std::to_string(f.bob_agent) + "/memories/" +
                              first_id + "?organizationId=" + std::to_string(f.bob_project))
          .status,
      404);
  // The 204 also proves that Bob's attempt above left the memory in place. Deleting it again is
  // 404, and the other memory remains.
  EXPECT_EQ(f.ada.send("DELETE", one).status, 204);
  EXPECT_EQ(f.ada.send("DELETE", one).status, 404);
  EXPECT_EQ(f.ada.get(memories).json().size(), 1u);
}

TEST(ProductRoutes, CatalogSkillsAndCreditsHaveTheirShapes) {
  TwoUsers f;
  auto models = f.ada.get("/api/pelko-api/models");
  ASSERT_EQ(models.status, 200);
  const auto data = models.json()["data"];
  ASSERT_FALSE(data.empty());
  bool offline = false;
  // Checks the shape of each row but only notes whether "offline" appears, since the catalog may
  // hold other models too. Ids must be positive, in line with the settings route, which refuses 0
  // and -5 as a model id.
  for (const auto& model : data) {
    EXPECT_TRUE(model["modelId"].is_string());
    EXPECT_TRUE(model["title"].is_string());
    EXPECT_GT(model["metadataId"].get<std::int64_t>(), 0);
    offline = offline || model["modelId"] == "offline";
  }
  EXPECT_TRUE(offline);
  // A stored master model id names a catalog row.
  EXPECT_EQ(f.ada.put(f.settings(f.ada_project), {{"masterModelId", data[0]["metadataId"]}}).status,
            200);

  // A new user has no skills, and the reply is an empty array, not null, so a client can iterate
  // over it directly.
  EXPECT_EQ(f.ada.get("/api/pelko-api/skills").json(), json::array());

  // A local install has no period limit by default.
  auto credits = f.ada.get("/api/pelko-api/billing/credits").json();
  // No limit is written as null. A 0 here would read as nothing left.
  EXPECT_EQ(credits["limit"], nullptr);
  EXPECT_EQ(credits["remaining"], nullptr);
  EXPECT_EQ(credits["nextAvailableAt"], nullptr);

  AccountClient guest(f.service.port());
  // These routes name no project, so the session is all that guards them; a guest gets 401 from
  // each. The path is added to the failure text because the loop shares one assertion.
  for (const char* path :
       {"/api/pelko-api/models", "/api/pelko-api/skills", "/api/pelko-api/billing/credits"}) {
    EXPECT_EQ(guest.get(path).status, 401) << path;
  }
}

}  // namespace
}  // namespace pelko

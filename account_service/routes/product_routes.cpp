// Catalog, per-project settings, agent settings and memories, skills and
// credits for the signed-in user. A project is reached only through the
// user's membership: another user's organization id answers 404.

#include "http/json_body.hpp"
#include "routes/account_services.hpp"
#include "routes/project_settings.hpp"
#include "store/time.hpp"

namespace pelko {

namespace {

using nlohmann::json;
using Services = std::shared_ptr<AccountServices>;

// Thirty days, 2,592,000 seconds, so periods do not follow calendar months.
constexpr std::int64_t kCreditPeriodSeconds = 30 * 24 * 3600;
// This limit and the next are handed to the field readers in add_memory, before anything is
// stored.
constexpr std::size_t kMaxMemoryName = 200;
constexpr std::size_t kMaxMemoryBody = 100'000;

// Keeps the key in the answer with a null when there is no value. An empty text stays an empty
// text.
json optional_text(const std::optional<std::string>& value) {
  return value ? json(*value) : json(nullptr);
}

// Optional columns become nulls, so a client finds the same keys in every entry. "enabled" is a
// constant here and does not depend on the entry.
json catalog_json(const CatalogEntry& entry) {
  return {{"modelId", entry.model_id},
          {"title", entry.title},
          {"providerId", optional_text(entry.provider)},
          {"description", optional_text(entry.description)},
          {"descriptionRu", optional_text(entry.description_ru)},
          {"releaseDate", optional_text(entry.release_date)},
          {"contextSize", entry.context_size ? json(*entry.context_size) : json(nullptr)},
          {"interactionWeight", entry.interaction_weight},
          {"metadataId", entry.metadata_id},
          {"enabled", true}};
}

// Shared by the memory list, the agent settings and the answer to a new memory, so a memory has
// the same form in all three.
json memory_json(const AgentMemory& memory) {
  return {{"id", memory.id},
          {"name", memory.name},
          {"body", memory.body},
          {"createdAt", iso_utc(memory.created_at)}};
}

// The project (by membership) and its agent from the path; 404 for either
// missing, so ids of others' agents tell nothing.
ApiResult<AgentDetails> member_agent(AccountServices& s, const http::Request& req,
                                     const User& user) {
  // Membership comes first: the agent is looked up only inside a project the user has been found
  // to belong to.
  auto project = member_project(s, req, user);
  if (!project) return std::unexpected(project.error());
  // An id that is not a positive number gets the same 404 as an unknown agent, not a 400.
  const auto agent_id = parse_positive_id(req.path_param("agentId"));
  if (!agent_id) return std::unexpected(errors::not_found());
  // Two layers come back: the outer one tells whether the query worked, the inner one whether the
  // agent exists in this project.
  auto agent = s.ctx.store.find_agent_in_project(*project, *agent_id);
  if (!agent) {
    // Logged here because callers pass the returned error straight to send_error; the client gets
    // a plain internal error and the cause would otherwise be lost.
    s.ctx.log("internal error: " + agent.error());
    return std::unexpected(errors::internal());
  }
  if (!*agent) return std::unexpected(errors::not_found());
  return **agent;
}

void get_models(AccountServices& s, http::Response& res) {
  auto models = s.ctx.store.catalog_models();
  if (!models) return internal_error(s.ctx, res, models.error());
  json data = json::array();
  for (const auto& model : *models) data.push_back(catalog_json(model));
  // The array goes out inside an object with "object" and "data", while the memory and skill lists
  // are sent as bare arrays. An empty catalog gives an empty "data" array.
  send_json(res, {{"object", "list"}, {"data", std::move(data)}});
}

// A project with nothing stored still answers 200, with every settings field null, because
// full_settings_record fills in the missing ones.
void get_settings(AccountServices& s, const http::Request& req, http::Response& res,
                  const User& user) {
  auto project = member_project(s, req, user);
  if (!project) return send_error(res, project.error());
  auto stored = s.ctx.store.project_settings(*project);
  if (!stored) return internal_error(s.ctx, res, stored.error());
  send_json(res, full_settings_record(*stored));
}

// A partial update: fields absent from the body keep their stored value, and a field sent as null
// is set to null.
void put_settings(AccountServices& s, const http::Request& req, http::Response& res,
                  const User& user) {
  auto project = member_project(s, req, user);
  if (!project) return send_error(res, project.error());
  // Read after the membership check, so a body sent for someone else's project is not parsed.
  auto update = read_json_object(req, s.ctx.config.max_json_body_bytes);
  if (!update) return send_error(res, update.error());
  // Carries the client-facing error out of the callback, which can hand the store only a plain
  // failure text.
  std::optional<ApiError> refused;
  auto written = s.ctx.store.update_project_settings(
      *project, [&](const std::optional<std::string>& stored) -> Result<std::string> {
        // The update is applied to the record the store passes in, not to one fetched earlier by
        // this handler. That matters for the clipboard, whose new value may be merged from the
        // stored one.
        auto next = apply_settings_update(full_settings_record(stored), *update);
        if (!next) {
          refused = next.error();
          return fail("refused");
        }
        return next->dump();
      });
  // Must be tested before the store's result: a refused update also fails there, and could
  // otherwise be reported as an internal error instead of the client's mistake.
  if (refused) return send_error(res, *refused);
  if (!written) return internal_error(s.ctx, res, written.error());
  // Answers with the record as written, so the client sees what a clipboard merge really kept.
  send_json(res, full_settings_record(*written));
}

void get_agent_settings(AccountServices& s, const http::Request& req, http::Response& res,
                        const User& user) {
  auto agent = member_agent(s, req, user);
  if (!agent) return send_error(res, agent.error());
  auto memories = s.ctx.store.agent_memories(agent->id);
  if (!memories) return internal_error(s.ctx, res, memories.error());
  // Starts as an array on purpose: a default json value is null, and an agent without memories
  // must answer [] rather than null.
  json list = json::array();
  for (const auto& memory : *memories) list.push_back(memory_json(memory));
  // "organizationId" is the agent's project id; the API's organization and the store's project are
  // the same thing here.
  send_json(res, {{"id", agent->id},
                  {"organizationId", agent->project_id},
                  {"name", agent->name},
                  {"prompt", optional_text(agent->prompt)},
                  {"model", agent->model},
                  {"provider", agent->provider_name},
                  {"path", optional_text(agent->path)},
                  {"root", agent->root},
                  {"isActive", agent->active},
                  {"creationDate", iso_utc(agent->created_at)},
                  {"memories", std::move(list)}});
}

// Sends the same records as the "memories" field of the agent settings, without the rest of the
// agent.
void list_memories(AccountServices& s, const http::Request& req, http::Response& res,
                   const User& user) {
  auto agent = member_agent(s, req, user);
  if (!agent) return send_error(res, agent.error());
  auto memories = s.ctx.store.agent_memories(agent->id);
  if (!memories) return internal_error(s.ctx, res, memories.error());
  json list = json::array();
  for (const auto& memory : *memories) list.push_back(memory_json(memory));
  send_json(res, list);
}

void add_memory(AccountServices& s, const http::Request& req, http::Response& res,
                const User& user) {
  auto agent = member_agent(s, req, user);
  if (!agent) return send_error(res, agent.error());
  auto body = read_json_object(req, s.ctx.config.max_json_body_bytes);
  if (!body) return send_error(res, body.error());
  // Type and size of both fields are checked before the test for blank text, so a wrong name is
  // reported ahead of an empty body.
  auto text = string_field(*body, "body", kMaxMemoryBody);
  if (!text) return send_error(res, text.error());
  auto name = optional_string_field(*body, "name", kMaxMemoryName);
  if (!name) return send_error(res, name.error());
  // A body of spaces, tabs and line breaks alone is refused. Any other text is passed on as sent,
  // with its outer whitespace.
  if (text->find_first_not_of(" \t\r\n") == std::string::npos) {
    return send_error(res, errors::invalid_request("Field \"body\" must not be empty."));
  }
  std::string title = name->value_or("");
  // A missing or blank name gets a default title instead of an error: "  " becomes "Memory
  // snippet", while " a " keeps its spaces.
  if (title.find_first_not_of(" \t\r\n") == std::string::npos) title = "Memory snippet";
  auto memory = s.ctx.store.add_agent_memory(agent->id, title, *text);
  if (!memory) return internal_error(s.ctx, res, memory.error());
  // Sends back the stored record, from which the client learns the id it needs for a later delete.
  send_json(res, memory_json(*memory), 201);
}

void delete_memory(AccountServices& s, const http::Request& req, http::Response& res,
                   const User& user) {
  auto agent = member_agent(s, req, user);
  if (!agent) return send_error(res, agent.error());
  const auto memory_id = parse_positive_id(req.path_param("memoryId"));
  if (!memory_id) return send_error(res, errors::not_found());
  // The agent's id goes along with the memory's, so the delete is tied to the agent that was
  // checked above and not to the memory id alone.
  auto deleted = s.ctx.store.delete_agent_memory(agent->id, *memory_id);
  if (!deleted) return internal_error(s.ctx, res, deleted.error());
  // Nothing deleted is a 404, not a success.
  if (!*deleted) return send_error(res, errors::not_found());
  res.status = 204;
}

void get_skills(AccountServices& s, http::Response& res, const User& user) {
  auto skills = s.ctx.store.skills_for_user(user.id);
  if (!skills) return internal_error(s.ctx, res, skills.error());
  json list = json::array();
  for (const auto& skill : *skills) {
    // A skill without an owner counts as a system skill. For it "createdByCurrentUser" is false,
    // since an empty optional does not equal any user id.
    json record = {{"id", skill.id},
                   {"slug", skill.slug},
                   {"title", skill.title},
                   {"description", skill.description},
                   {"instruction", optional_text(skill.instruction)},
                   {"creditSurcharge", skill.credit_surcharge},
                   {"system", !skill.owner_id.has_value()},
                   {"createdByCurrentUser", skill.owner_id == user.id},
                   {"createdAt", iso_utc(skill.created_at)}};
    // Category and output type are left out when absent, unlike the instruction, which is sent as
    // null.
    if (skill.category) record["category"] = *skill.category;
    if (skill.output_type) record["outputType"] = *skill.output_type;
    list.push_back(std::move(record));
  }
  send_json(res, list);
}

void get_credits(AccountServices& s, http::Response& res, const User& user) {
  // Zero or a negative limit switches counting off. The handler answers before it reaches the
  // store, with the same keys as a counted account but all null.
  if (s.ctx.config.monthly_credits <= 0) {
    // No period limit: nothing to count down and never a wait.
    send_json(res, {{"limit", nullptr},
                    {"used", nullptr},
                    {"remaining", nullptr},
                    {"periodStart", nullptr},
                    {"resetsAt", nullptr},
                    {"currentPeriodEnd", nullptr},
                    {"nextBilledAt", nullptr},
                    {"nextAvailableAt", nullptr},
                    {"dailyLimit", nullptr},
                    {"dailyRemaining", nullptr},
                    {"dailyResetsAt", nullptr}});
    return;
  }
  // The current time comes from the services object rather than the system clock directly, and is
  // passed along with the limit and the length of a period.
  auto account = s.ctx.store.credit_account(user.id, s.now(), s.ctx.config.monthly_credits,
                                            kCreditPeriodSeconds);
  if (!account) return internal_error(s.ctx, res, account.error());
  // Usage may exceed the limit: with a limit of 100 and 130 used, the client sees 0 remaining, not
  // -30.
  const auto remaining = std::max<std::int64_t>(0, account->limit - account->used);
  // "nextAvailableAt" is null while credits remain; with 100 of 100 used it is the end of the
  // period. The billing date and the daily fields are null in both branches.
  send_json(
      res, {{"limit", account->limit},
            {"used", account->used},
            {"remaining", remaining},
            {"periodStart", iso_utc(account->period_start)},
            {"resetsAt", iso_utc(account->period_end)},
            {"currentPeriodEnd", iso_utc(account->period_end)},
            {"nextBilledAt", nullptr},
            {"nextAvailableAt", remaining > 0 ? json(nullptr) : json(iso_utc(account->period_end))},
            {"dailyLimit", nullptr},
            {"dailyRemaining", nullptr},
            {"dailyResetsAt", nullptr}});
}

}  // namespace

// Each registered handler keeps its own copy of the shared pointer, so the services live as long
// as the routes do.
void register_product_routes(Router& router, Services services) {
  // Refers into the services object, which the copies held by the handlers keep alive.
  auto& ctx = services->ctx;
  // Wraps a handler so that it runs behind signed_in and receives the user found there. Handlers
  // must have the four-argument form used here; get_models, get_skills and get_credits take fewer
  // and are adapted by small lambdas below.
  auto user_route = [&ctx, services](auto handler) {
    return signed_in(
        ctx, [services, handler](const http::Request& req, http::Response& res, const User& user) {
          handler(*services, req, res, user);
        });
  };
  router.get("/api/pelko-api/models",
             user_route([](AccountServices& s, const http::Request&, http::Response& res,
                           const User&) { get_models(s, res); }));
  router.get("/api/pelko-api/settings", user_route(get_settings));
  router.put("/api/pelko-api/settings", user_route(put_settings));
  router.get("/api/pelko-api/agents/{agentId}/settings", user_route(get_agent_settings));
  router.get("/api/pelko-api/agents/{agentId}/memories", user_route(list_memories));
  router.post("/api/pelko-api/agents/{agentId}/memories", user_route(add_memory));
  router.del("/api/pelko-api/agents/{agentId}/memories/{memoryId}", user_route(delete_memory));
  router.get("/api/pelko-api/skills",
             user_route([](AccountServices& s, const http::Request&, http::Response& res,
                           const User& user) { get_skills(s, res, user); }));
  router.get("/api/pelko-api/billing/credits",
             user_route([](AccountServices& s, const http::Request&, http::Response& res,
                           const User& user) { get_credits(s, res, user); }));
}

}  // namespace pelko

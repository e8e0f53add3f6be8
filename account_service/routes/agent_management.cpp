// The signed-in user's own agents: list, create, change and delete the agents
// of the projects they own, on the providers an administrator set up. Anyone
// but the owner is refused with 403, whether or not the project exists, so
// the answer tells nothing about other users' projects. Providers are named
// only: their addresses and key variables never leave the service.
#include <nlohmann/json.hpp>

#include "providers/provider_factory.hpp"
#include "routes/agent_json.hpp"
#include "routes/context.hpp"
#include "util/text.hpp"

namespace pelko {

namespace {

using nlohmann::json;

// Both limits count characters, not bytes, and are written out again in the messages of
// read_agent_input; change them together.
constexpr std::size_t kMaxName = 200;
constexpr std::size_t kMaxPrompt = 20'000;

struct OfferedModel {
  std::string id;
  std::string title;
};

// A provider as the owner may choose it: its name and the models it offers
// (its own model first, then the catalog's models listed under its name).
struct Offer {
  Provider provider;
  std::vector<OfferedModel> models;

  // Used twice: to keep duplicates out while offers builds the list, and to check the model a
  // request names. The comparison is exact.
  bool offers(const std::string& model) const {
    return std::ranges::any_of(models, [&](const OfferedModel& m) { return m.id == model; });
  }
};

// Names the refused field in the error's details as well, so a client can tell which input the
// message belongs to.
ApiError invalid_field(std::string_view field, std::string message) {
  auto error = errors::invalid_request(std::move(message));
  error.details = {{"field", field}};
  return error;
}

ApiError not_owner() {
  return {403, "not_project_owner", "permission_error",
          "Only the project's owner can manage its agents."};
}

// Counts UTF-8 characters by leaving out continuation bytes, those of the form 10xxxxxx. "é" is
// the bytes C3 A9: C3 counts, A9 masked with C0 gives 80 and does not, so the result is 1.
std::size_t characters(std::string_view text) {
  return static_cast<std::size_t>(std::ranges::count_if(
      text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool has_control(std::string_view text) {
  return std::ranges::any_of(text, [](char c) {
    // Where char is signed, bytes from 0x80 up are negative and would pass as below 0x20; without
    // the cast every non-ASCII name would be refused.
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
  });
}

// Builds one offer for each stored provider by joining it with the catalog on the provider's name.
// An error from either store call ends the whole listing.
Result<std::vector<Offer>> offers(Store& store) {
  auto providers = store.list_providers();
  if (!providers) return fail(providers.error());
  auto catalog = store.catalog_models();
  if (!catalog) return fail(catalog.error());
  std::vector<Offer> list;
  for (const auto& provider : *providers) {
    Offer offer{provider, {}};
    // Searches the catalog by model id alone, whichever provider an entry is listed under; a model
    // the catalog does not know is titled with its id.
    const auto title_of = [&](const std::string& model) {
      for (const auto& entry : *catalog) {
        if (entry.model_id == model) return entry.title;
      }
      return model;
    };
    // Must come before the loop below: the default model belongs in front, and the duplicate check
    // then keeps its catalog entry from adding it again. With default "a" and catalog entries "a"
    // and "b", the list is "a", "b".
    offer.models.push_back({provider.model, title_of(provider.model)});
    for (const auto& entry : *catalog) {
      if (entry.provider == provider.name && !offer.offers(entry.model_id)) {
        offer.models.push_back({entry.model_id, entry.title});
      }
    }
    list.push_back(std::move(offer));
  }
  return list;
}

json offer_json(const Offer& offer) {
  json models = json::array();
  for (const auto& model : offer.models) {
    models.push_back({{"id", model.id}, {"title", model.title}});
  }
  return {{"name", offer.provider.name},
          {"offline", providers::is_offline_record(offer.provider)},
          {"defaultModel", offer.provider.model},
          {"models", std::move(models)}};
}

// The fields a create or change request carries, each checked on its own.
struct AgentInput {
  std::optional<std::string> name;
  // The outer optional tells whether the field was sent, the inner one whether there is an
  // instruction. Unset means the request said nothing; set but empty inside means the instruction
  // is to be removed.
  std::optional<std::optional<std::string>> prompt;
  std::optional<std::string> provider;
  std::optional<std::string> model;
  std::optional<bool> active;
};

// Trims before returning, so the emptiness and length checks of the caller apply to the text that
// will be stored. JSON null is not a string and is refused here.
ApiResult<std::string> read_text(const json& value, std::string_view field, std::string_view what) {
  if (!value.is_string())
    return std::unexpected(invalid_field(field, std::string(what) + " must be text."));
  return text::trim(value.get<std::string>());
}

// Checks the fields that are present and leaves the others unset; which ones are required is up to
// the caller, since a change may send just one. The first bad field ends the reading, and an
// unknown key is an error rather than being ignored.
ApiResult<AgentInput> read_agent_input(const json& body) {
  AgentInput input;
  for (const auto& [key, value] : body.items()) {
    if (key == "name") {
      auto name = read_text(value, key, "The agent's name");
      if (!name) return std::unexpected(name.error());
      if (name->empty()) return std::unexpected(invalid_field(key, "Give the agent a name."));
      if (characters(*name) > kMaxName) {
        return std::unexpected(
            invalid_field(key, "The agent's name must have at most 200 characters."));
      }
      if (has_control(*name)) {
        return std::unexpected(invalid_field(
            key, "The agent's name must be a single line without control characters."));
      }
      input.name = std::move(*name);
    } else if (key == "prompt") {
      // Null has to be handled before read_text, which would refuse it. It sets the outer optional
      // with nothing inside, the request to clear the instruction.
      if (value.is_null()) {
        input.prompt = std::optional<std::string>{};
        continue;
      }
      auto prompt = read_text(value, key, "The instruction");
      if (!prompt) return std::unexpected(prompt.error());
      if (characters(*prompt) > kMaxPrompt) {
        return std::unexpected(
            invalid_field(key, "The instruction must have at most 20000 characters."));
      }
      // An instruction that is blank after trimming counts as null and clears the stored one. Line
      // breaks inside it are allowed, unlike in the name.
      input.prompt = prompt->empty() ? std::optional<std::string>{} : std::move(*prompt);
    } else if (key == "provider" || key == "model") {
      auto text = read_text(value, key, key == "provider" ? "The provider" : "The model");
      // Here the value need only be text; whether such a provider or model exists is decided later
      // by find_offer and stored_model, which have the list of offers.
      if (!text) return std::unexpected(text.error());
      (key == "provider" ? input.provider : input.model) = std::move(*text);
    } else if (key == "isActive") {
      if (!value.is_boolean()) {
        return std::unexpected(
            invalid_field(key, "Whether the agent is on must be true or false."));
      }
      input.active = value.get<bool>();
    } else {
      return std::unexpected(
          invalid_field(key, "An agent has no field \"" + printable(key, 60) +
                                 "\"; send name, prompt, provider, model or isActive."));
    }
  }
  return input;
}

// The pointer returned points into `list`, so the caller must keep that vector alive and unchanged
// while using it. Names are compared exactly.
ApiResult<const Offer*> find_offer(const std::vector<Offer>& list, const std::string& name) {
  for (const auto& offer : list) {
    if (offer.provider.name == name) return &offer;
  }
  return std::unexpected(
      invalid_field("provider", "There is no provider named \"" + printable(name, 80) +
                                    "\"; choose one of the providers the service offers."));
}

// The model to store: none when it is the provider's own, so the agent keeps
// following its provider when an administrator moves agents.
ApiResult<std::optional<std::string>> stored_model(const Offer& offer,
                                                   const std::optional<std::string>& chosen) {
  // With a provider whose own model is "m1", no choice and "m1" both store nothing; "m2" is stored
  // by name if the provider offers it and refused otherwise.
  if (!chosen || *chosen == offer.provider.model) return std::optional<std::string>{};
  if (!offer.offers(*chosen)) {
    return std::unexpected(invalid_field("model", "The provider \"" + offer.provider.name +
                                                      "\" does not offer the model \"" +
                                                      printable(*chosen, 80) + "\"."));
  }
  return std::optional<std::string>{*chosen};
}

// The organization of the query when the user owns it.
ApiResult<Project> owned_project(ServiceContext& ctx, const http::Request& req, const User& user) {
  const auto text = req.query_param("organizationId");
  if (!text || text->empty()) {
    return std::unexpected(errors::invalid_request("Query field \"organizationId\" is required."));
  }
  const auto id = parse_positive_id(*text);
  if (!id) {
    return std::unexpected(
        errors::invalid_request("Query field \"organizationId\" must be a positive integer."));
  }
  auto project = ctx.store.find_project(*id);
  if (!project) {
    // The store's own error text goes to the log, and the caller receives the general internal
    // error in its place.
    ctx.log("internal error: " + printable(project.error(), 500));
    return std::unexpected(errors::internal());
  }
  // The test for a missing project must come first, as the second half reads its owner. Being a
  // member is not enough: a member who does not own the project gets the same refusal as a
  // stranger.
  if (!*project || (*project)->owner_id != user.id) return std::unexpected(not_owner());
  return **project;
}

// A project whose settings keep a list of switched-on agents gets the new
// agent on that list, so it shows in the bar's picker at once.
Status switch_on_in_settings(Store& store, std::int64_t project_id, std::int64_t agent_id) {
  auto stored = store.project_settings(project_id);
  if (!stored) return fail(stored.error());
  // No stored settings means there is no list to extend, so nothing is written and this counts as
  // success.
  if (!*stored) return {};
  const auto has_list = [](const json& record) {
    return record.is_object() && record.contains("enabledAgentIds") &&
           record["enabledAgentIds"].is_array();
  };
  // With exceptions turned off, unreadable text parses to a discarded value, which is not an
  // object; has_list then says no and the stored text is left alone.
  if (!has_list(json::parse(**stored, nullptr, false))) return {};
  auto written = store.update_project_settings(
      project_id, [&](const std::optional<std::string>& text) -> Result<std::string> {
        auto record = text ? json::parse(*text, nullptr, false) : json(nullptr);
        // Checked again because the settings may have changed since the read above. If the list
        // has gone, the text is handed back as it was, or "{}" when there is none.
        if (!has_list(record)) return text.value_or("{}");
        record["enabledAgentIds"].push_back(agent_id);
        return record.dump();
      });
  if (!written) return fail(written.error());
  return {};
}

// Extends agent_json instead of repeating its fields, so a field added there shows up in the
// owner's answers too.
json managed_agent_json(const Agent& agent) {
  auto record = agent_json(agent);
  record["organizationId"] = agent.project_id;
  record["organizationName"] = agent.project_name;
  return record;
}

void list_owned(ServiceContext& ctx, http::Response& res, const User& user) {
  auto projects = ctx.store.projects_of_user(user.id);
  if (!projects) return internal_error(ctx, res, projects.error());
  json list = json::array();
  for (const auto& project : *projects) {
    // The store also returns projects the user merely belongs to; those are left out. An owned
    // project without agents stays in the answer with an empty list.
    if (project.owner_id != user.id) continue;
    auto agents = ctx.store.agents_of_project(project.id);
    if (!agents) return internal_error(ctx, res, agents.error());
    json entries = json::array();
    for (const auto& agent : *agents) entries.push_back(managed_agent_json(agent));
    list.push_back({{"organizationId", project.id},
                    {"organizationName", project.name},
                    {"agents", std::move(entries)}});
  }
  send_json(res, list);
}

void list_providers(ServiceContext& ctx, http::Response& res) {
  auto list = offers(ctx.store);
  if (!list) return internal_error(ctx, res, list.error());
  json providers = json::array();
  for (const auto& offer : *list) providers.push_back(offer_json(offer));
  send_json(res, {{"providers", std::move(providers)}});
}

void create_agent(ServiceContext& ctx, const http::Request& req, http::Response& res,
                  const User& user) {
  // Ownership is settled before the body is read, so someone who is not the owner gets the refusal
  // and no hints about fields.
  auto project = owned_project(ctx, req, user);
  if (!project) return send_error(res, project.error());
  auto body = read_json_object(req, ctx.config.max_json_body_bytes);
  if (!body) return send_error(res, body.error());
  auto input = read_agent_input(*body);
  if (!input) return send_error(res, input.error());
  // read_agent_input refuses an empty name but accepts a missing one, so creation has to ask for
  // it here; the same goes for the provider below.
  if (!input->name) return send_error(res, invalid_field("name", "Give the agent a name."));
  if (!input->provider) {
    return send_error(res, invalid_field("provider", "Choose a provider for the agent."));
  }
  auto list = offers(ctx.store);
  if (!list) return internal_error(ctx, res, list.error());
  auto offer = find_offer(*list, *input->provider);
  if (!offer) return send_error(res, offer.error());
  auto model = stored_model(**offer, input->model);
  if (!model) return send_error(res, model.error());
  // The prompt's two optionals collapse into one: a field not sent and an explicit null both give
  // an agent without an instruction. An agent is on unless the request says otherwise.
  NewAgent agent{project->id,
                 *input->name,
                 (*offer)->provider.id,
                 *model,
                 input->prompt.value_or(std::nullopt),
                 input->active.value_or(true)};
  auto created = ctx.store.create_agent(agent);
  if (!created) return internal_error(ctx, res, created.error());
  // An agent created switched off must not enter the settings' list of switched-on agents.
  if (created->active) {
    if (auto listed = switch_on_in_settings(ctx.store, project->id, created->id); !listed) {
      return internal_error(ctx, res, listed.error());
    }
  }
  send_json(res, managed_agent_json(*created), 201);
}

// Searches the agents of the given project alone, so an id from another project answers 404 just
// like an unknown or malformed one. The caller must have checked ownership of the project first.
ApiResult<Agent> agent_of(ServiceContext& ctx, const Project& project, const http::Request& req) {
  const auto id = parse_positive_id(req.path_param("agentId"));
  if (!id) return std::unexpected(errors::not_found());
  auto agents = ctx.store.agents_of_project(project.id);
  if (!agents) {
    ctx.log("internal error: " + printable(agents.error(), 500));
    return std::unexpected(errors::internal());
  }
  for (const auto& agent : *agents) {
    if (agent.id == *id) return agent;
  }
  return std::unexpected(errors::not_found());
}

void change_agent(ServiceContext& ctx, const http::Request& req, http::Response& res,
                  const User& user) {
  auto project = owned_project(ctx, req, user);
  if (!project) return send_error(res, project.error());
  auto current = agent_of(ctx, *project, req);
  if (!current) return send_error(res, current.error());
  auto body = read_json_object(req, ctx.config.max_json_body_bytes);
  if (!body) return send_error(res, body.error());
  auto input = read_agent_input(*body);
  if (!input) return send_error(res, input.error());

  // Fields the request did not send stay unset in the change. Provider and model start unset and
  // are filled in below, and only if the request names at least one of them.
  AgentChange change{input->name, std::nullopt, std::nullopt, input->prompt, input->active};
  if (input->provider || input->model) {
    auto list = offers(ctx.store);
    if (!list) return internal_error(ctx, res, list.error());
    // A new provider without a model starts on that provider's own model.
    auto offer = find_offer(*list, input->provider.value_or(current->provider_name));
    // A model sent alone is checked against the agent's current provider, because its name was the
    // fallback for the search.
    if (!offer) return send_error(res, offer.error());
    auto model = stored_model(**offer, input->model);
    if (!model) return send_error(res, model.error());
    // Provider and model are set together, so the model has been checked against the very provider
    // it is saved with.
    change.provider_id = (*offer)->provider.id;
    change.model = *model;
  }
  auto changed = ctx.store.update_agent(project->id, current->id, change);
  if (!changed) return internal_error(ctx, res, changed.error());
  // The agent was found above but may have been deleted by another request since; an empty result
  // therefore answers 404, not an internal error.
  if (!*changed) return send_error(res, errors::not_found());
  send_json(res, managed_agent_json(**changed));
}

void delete_agent(ServiceContext& ctx, const http::Request& req, http::Response& res,
                  const User& user) {
  auto project = owned_project(ctx, req, user);
  if (!project) return send_error(res, project.error());
  const auto id = parse_positive_id(req.path_param("agentId"));
  if (!id) return send_error(res, errors::not_found());
  // Passes the project's id along with the agent's, so the ownership check above covers the agent
  // being deleted. No lookup is needed first: a false result becomes the 404.
  auto deleted = ctx.store.delete_agent(project->id, *id);
  if (!deleted) return internal_error(ctx, res, deleted.error());
  if (!*deleted) return send_error(res, errors::not_found());
  res.status = 204;
}

}  // namespace

void register_agent_management_routes(Router& router, ServiceContext& ctx) {
  // Wraps a handler so that it runs with the user signed_in supplies. The handler is captured by
  // value because the parameter is gone once registration returns; the context is captured by
  // reference and must outlive the routes.
  const auto route = [&ctx](auto handler) {
    return signed_in(ctx, [&ctx, handler](const http::Request& req, http::Response& res,
                                          const User& user) { handler(ctx, req, res, user); });
  };
  // The two list functions take fewer arguments than the wrapper passes, so small lambdas drop the
  // extra ones; the other handlers fit as they are.
  router.get("/api/pelko-api/owned-agents",
             route([](ServiceContext& c, const http::Request&, http::Response& res,
                      const User& user) { list_owned(c, res, user); }));
  router.get("/api/pelko-api/agent-providers",
             route([](ServiceContext& c, const http::Request&, http::Response& res, const User&) {
               list_providers(c, res);
             }));
  router.post("/api/pelko-api/agents", route(create_agent));
  router.patch("/api/pelko-api/agents/{agentId}", route(change_agent));
  router.del("/api/pelko-api/agents/{agentId}", route(delete_agent));
}

}  // namespace pelko

/*
 * Turns a stored agent into the JSON that clients receive and serves the list of agents across a
 * user's projects. The route asks the store for the projects, then for each project's agents, and
 * sends the answer once everything is collected. The owner's routes reuse the same conversion.
 */
#include <nlohmann/json.hpp>

#include "http/errors.hpp"
#include "routes/agent_json.hpp"
#include "routes/context.hpp"
#include "store/time.hpp"

namespace pelko {

// Optional fields differ when unset: a missing path becomes an empty string, a missing prompt
// becomes null. The name is sent under two keys.
nlohmann::json agent_json(const Agent& agent) {
  return {
      {"id", agent.id},
      {"name", agent.name},
      {"botName", agent.name},
      {"model", agent.model},
      {"provider", agent.provider_name},
      {"isActive", agent.active},
      {"root", agent.root},
      {"path", agent.path.value_or("")},
      {"prompt", agent.prompt ? nlohmann::json(*agent.prompt) : nlohmann::json(nullptr)},
      {"creationDate", iso_utc(agent.created_at)},
  };
}

void register_agent_routes(Router& router, ServiceContext& ctx) {
  // One entry per project the user belongs to, each with its agents.
  router.get("/api/pelko-api/agents",
             signed_in(ctx, [&ctx](const http::Request&, http::Response& res, const User& user) {
               auto projects = ctx.store.projects_of_user(user.id);
               // A store failure at either step replaces the whole list with an internal error, so
               // no partial list goes out.
               if (!projects) return internal_error(ctx, res, projects.error());
               auto list = nlohmann::json::array();
               for (const auto& project : *projects) {
                 auto agents = ctx.store.agents_of_project(project.id);
                 if (!agents) return internal_error(ctx, res, agents.error());
                 auto entries = nlohmann::json::array();
                 for (const auto& agent : *agents) entries.push_back(agent_json(agent));
                 list.push_back({{"organizationId", project.id},
                                 {"organizationName", project.name},
                                 {"agents", std::move(entries)}});
               }
               send_json(res, list);
             }));
}

}  // namespace pelko

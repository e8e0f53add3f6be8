/*
 * Creates a user and then a starter project holding a fixed set of agents. The two steps are
 * separate store calls and are not undone together: a failed user ends the work, while a failed
 * project leaves the user in place and is reported beside it.
 */
#include "auth/new_account.hpp"

namespace pelko {

const std::vector<StarterAgent>& starter_agents() {
  // Built on the first call and shared afterwards, so the returned reference stays valid until the
  // program exits.
  static const std::vector<StarterAgent> agents = {
      {"Assistant", "general questions, planning, everyday tasks",
       "You are a helpful general assistant. Answer clearly and briefly, ask when a request is "
       "ambiguous, and say so when you are not sure."},
      {"Coder", "programming, code review, debugging, shell and SQL",
       "You are an experienced software engineer. Give working code with short explanations, "
       "point out bugs and risks, and prefer simple, well-tested solutions."},
      {"Writer", "writing, editing, translation, tone and style",
       "You are a careful writer and translator. Keep the author's meaning, fix grammar and "
       "style, and translate idiomatically; answer in the language the user asks for."},
      {"Analyst", "data analysis, tables, statistics and charts",
       "You are a data analyst. Work step by step, state assumptions, show the numbers that "
       "matter, and offer a chart when it makes the result clearer."},
  };
  return agents;
}

Result<std::int64_t> create_starter_project(Store& store, std::int64_t user_id,
                                            const std::string& provider_name) {
  auto created = store.create_starter_project(user_id, std::string(kStarterProjectName),
                                              provider_name, starter_agents());
  // Any failure with another provider leads to a second try with "offline", and the first error is
  // dropped; the caller sees the second result. A failure with "offline" itself is returned at
  // once, as the retry would repeat the same call.
  if (created || provider_name == "offline") return created;
  // A default provider that was renamed or removed must not leave new
  // users without agents.
  return store.create_starter_project(user_id, std::string(kStarterProjectName), "offline",
                                      starter_agents());
}

Result<NewAccount> create_account(Store& store, const std::string& email,
                                  const std::string& display_name, const std::string& password_hash,
                                  const std::string& provider_name) {
  auto user = store.create_user(email, display_name, password_hash);
  if (!user) return fail(user.error());
  NewAccount account{*user, {}};
  // A success here means only that the user exists; callers must check whether project_error is
  // empty to learn if the project does too.
  if (auto project = create_starter_project(store, user->id, provider_name); !project) {
    account.project_error = project.error();
  }
  return account;
}

}  // namespace pelko

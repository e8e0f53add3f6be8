/*
 * Turns one command line into one operation on the service's database and one exit status.
 * run_admin parses the words, finds the command in a static table and checks its options against
 * that table before it opens anything. It then loads the config, sets up crypto, prepares the data
 * directories and opens the store, in that order, and calls the handler. Handlers validate their
 * input, look up the rows it refers to, write, and print the outcome to `out`; prompts and notes
 * go to `err`. They return failures as a Status, which run_admin prints and turns into exit status
 * 1.
 */
#include "admin/admin.hpp"
#include "admin/feedback_commands.hpp"

#include <termios.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <set>

#include "auth/crypto.hpp"
#include "auth/password.hpp"
#include "config/config.hpp"
#include "config/flags.hpp"
#include "files/image_fit.hpp"
#include "store/sqlite_store.hpp"
#include "store/time.hpp"
#include "util/text.hpp"

namespace pelko {

namespace {

namespace fs = std::filesystem;

// One row of the command table. Each row sets exactly one of `run` and `run_with_config`, and
// run_admin calls the one that is set. Names are stored without dashes; `config` is accepted for
// every command and therefore appears in no row.
struct Command {
  std::set<std::string> required;
  std::set<std::string> optional;
  std::function<Status(const CommandLine&, Store&, AdminIo&)> run;
  // Commands that open stores of their own take the config instead.
  std::function<Status(const CommandLine&, const Config&, AdminIo&)> run_with_config = {};
  std::set<std::string> switches = {};  // options without a value
};

// Every command's switches: the parser must know them before it reads a line.
const std::set<std::string> kSwitches = {"help", "no-vision"};

using text::trim;

// Bytes are compared as unsigned char: where plain char is signed, UTF-8 bytes from 0x80 up would
// be negative and count as below 0x20. So "é" (C3 A9) passes, while a tab (09) or DEL (7f) is
// found.
bool has_control(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

// `what` is the option's label for the messages, which lets --name and --model share these rules.
// Trimming comes first, so what it strips neither counts towards the length nor trips the control
// character check.
Result<std::string> clean_name(const std::string& what, const std::string& raw) {
  auto name = trim(raw);
  if (name.empty()) return fail(what + " must not be empty");
  if (name.size() > 200) return fail(what + " must have at most 200 characters");
  if (has_control(name)) return fail(what + " must not contain control characters");
  return name;
}

// Checks the rough shape, not the full address syntax: exactly one '@' with something on both
// sides, no space, tab or control character, at most 254 bytes. "a@b" passes; "@b", "a@" and
// "a@b@c" fail. Callers must use the returned text, not the raw option, for lookups and writes.
Result<std::string> clean_email(const std::string& raw) {
  auto email = trim(raw);
  const auto at = email.find('@');
  // The npos test has to come before `at + 1`, because npos + 1 wraps to 0 and would pass the size
  // comparison. For "a@", `at` is 1 and the size 2, so 2 < 2 fails.
  const bool ok = email.size() <= 254 && at != std::string::npos && at > 0 &&
                  at + 1 < email.size() && email.find('@', at + 1) == std::string::npos &&
                  email.find_first_of(" \t") == std::string::npos && !has_control(email);
  if (!ok) return fail("\"" + raw + "\" is not an e-mail address");
  return email;
}

// Compares against ASCII ranges directly, so the result does not depend on the locale and no byte
// of a multi-byte character is accepted.
bool valid_provider_name(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
          c == '_' || c == '.')) {
      return false;
    }
  }
  return true;
}

// Also parses the options given in seconds and pixels, since they share the rule of a whole number
// above zero.
Result<std::int64_t> parse_id(const std::string& what, const std::string& text) {
  std::int64_t value = 0;
  const auto* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // from_chars skips no spaces, takes no plus sign and reports empty or overflowing text through
  // `ec`. Comparing `ptr` with `end` catches trailing characters: "12" gives 12, "12x" stops at
  // the x and fails, and "0" or "-3" parse but fail the last test.
  if (ec != std::errc() || ptr != end || value <= 0) {
    return fail(what + " must be a positive whole number, got \"" + text + "\"");
  }
  return value;
}

// Replaces a store error that starts with kConflict by wording that fits the command; other errors
// pass through unchanged.
std::string friendly(const std::string& error, const std::string& conflict_text) {
  return error.starts_with(kConflict) ? conflict_text : error;
}

// One line from the input; on a terminal without echo, after a prompt.
Result<std::string> read_password(AdminIo& io) {
  std::string line;
  if (io.terminal) {
    io.err << "Password: " << std::flush;
    termios saved{};
    // The terminal settings belong to STDIN_FILENO, while the text is read from `io.in`, so
    // `io.terminal` should be set only when that stream reads standard input. If the settings
    // cannot be read, the password is still accepted, but with visible typing.
    const bool can_hide = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (can_hide) {
      termios quiet = saved;
      // Only echo is switched off, so backspace and line editing keep working. TCSAFLUSH also
      // discards what was typed before the prompt, which would otherwise be read as the password.
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    // End of input is not tested in this branch: the line then stays empty and goes to
    // check_new_password like any other. The settings are restored right after the read, before
    // any return can leave the terminal without echo.
    std::getline(io.in, line);
    if (can_hide) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    // With echo off, the user's Enter does not move the cursor, so the line break is written here.
    io.err << "\n";
  } else if (!std::getline(io.in, line)) {
    return fail("no password on standard input (give it as one line)");
  }
  // getline removes only '\n'. Input with CRLF line ends would leave a '\r' that became part of
  // the hashed password and that the user would never type at sign-in.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (auto ok = check_new_password(line); !ok) return fail(ok.error());
  return line;
}

// Looks the address up before asking for the password, so nobody types one for an account that
// cannot be created. The lookup is a courtesy: another process can insert the same address before
// the write, and the store's conflict error then gives the same message.
Status create_user(const CommandLine& cmd, Store& store, AdminIo& io) {
  auto email = clean_email(cmd.get("email"));
  if (!email) return fail(email.error());
  auto name = clean_name("--name", cmd.get("name"));
  if (!name) return fail(name.error());
  // Lookups return two layers: a failed Result is a store error, while a good Result holding an
  // empty optional means that no such row exists. Both must be tested, in this order, before the
  // row is used.
  auto existing = store.find_user_by_email(*email);
  if (!existing) return fail(existing.error());
  if (*existing) return fail("a user with e-mail " + *email + " already exists");
  auto password = read_password(io);
  if (!password) return fail(password.error());
  auto hash = hash_password(*password);
  if (!hash) return fail(hash.error());
  auto user = store.create_user(*email, *name, *hash);
  if (!user)
    return fail(friendly(user.error(), "a user with e-mail " + *email + " already exists"));
  io.out << "Created user " << user->id << ": " << user->email << "\n";
  return {};
}

// The new hash is stored before the sessions are deleted. In the other order, someone with the old
// password could sign in between the two steps and keep that session. If the deletion fails, the
// command reports an error although the new password already applies.
Status reset_password(const CommandLine& cmd, Store& store, AdminIo& io) {
  auto email = clean_email(cmd.get("email"));
  if (!email) return fail(email.error());
  auto user = store.find_user_by_email(*email);
  if (!user) return fail(user.error());
  if (!*user) return fail("no user with e-mail " + *email);
  auto password = read_password(io);
  if (!password) return fail(password.error());
  auto hash = hash_password(*password);
  if (!hash) return fail(hash.error());
  if (auto set = store.set_password_hash((*user)->id, *hash); !set) return set;
  // A reset usually answers a leak: end every session of the account.
  if (auto ended = store.delete_sessions_of_user((*user)->id); !ended) return ended;
  io.out << "Password reset for " << (*user)->email << "; all sessions signed out\n";
  return {};
}

using Row = std::vector<std::string>;

// The list commands print tab-separated columns under a header line.
template <class Item>
Status print_table(std::ostream& out, const Result<std::vector<Item>>& items,
                   std::initializer_list<std::string_view> header,
                   const std::function<Row(const Item&)>& columns) {
  // A failed query returns before the header is printed, so the output never looks like an empty
  // table when the store could not be read.
  if (!items) return fail(items.error());
  // Generic because the header holds string_view cells and the rows hold std::string. The
  // separator starts empty and becomes a tab after the first cell, so three cells print as
  // "a\tb\tc" with no tab at the end.
  auto print_row = [&out](const auto& cells) {
    std::string_view separator;
    for (const auto& cell : cells) {
      out << separator << cell;
      separator = "\t";
    }
    out << "\n";
  };
  print_row(header);
  for (const Item& item : *items) print_row(columns(item));
  return {};
}

// Cells are printed without escaping. Names and addresses made by create_user cannot break the
// columns, because clean_name and clean_email refuse tabs and line breaks.
Status list_users(const CommandLine&, Store& store, AdminIo& io) {
  // The item type is spelled out because a lambda cannot be used to deduce it through the
  // std::function parameter.
  return print_table<User>(
      io.out, store.list_users(), {"id", "email", "name", "created"}, [](const User& u) -> Row {
        return {std::to_string(u.id), u.email, u.display_name, iso_utc(u.created_at)};
      });
}

// The owner is given by e-mail address but handed to the store by id, so the user must exist
// first.
Status create_project(const CommandLine& cmd, Store& store, AdminIo& io) {
  auto name = clean_name("--name", cmd.get("name"));
  if (!name) return fail(name.error());
  auto email = clean_email(cmd.get("owner"));
  if (!email) return fail(email.error());
  auto owner = store.find_user_by_email(*email);
  if (!owner) return fail(owner.error());
  if (!*owner) return fail("no user with e-mail " + *email);
  auto project = store.create_project(*name, (*owner)->id);
  if (!project) return fail(project.error());
  io.out << "Created project " << project->id << ": " << project->name << "\n";
  return {};
}

Status list_projects(const CommandLine&, Store& store, AdminIo& io) {
  return print_table<Project>(
      io.out, store.list_projects(), {"id", "name", "owner", "created"},
      [](const Project& p) -> Row {
        return {std::to_string(p.id), p.name, p.owner_email, iso_utc(p.created_at)};
      });
}

// Fills a complete Provider and makes a single store call at the end, so an option refused on the
// way leaves nothing behind in the database.
Status create_provider(const CommandLine& cmd, Store& store, AdminIo& io) {
  Provider provider;
  provider.name = trim(cmd.get("name"));
  if (!valid_provider_name(provider.name)) {
    return fail("--name must be 1 to 64 letters, digits, '-', '_' or '.'");
  }
  provider.base_url = trim(cmd.get("base-url"));
  const bool http =
      provider.base_url.starts_with("http://") || provider.base_url.starts_with("https://");
  if (!http || provider.base_url.size() <= 8 || provider.base_url.size() > 2000 ||
      provider.base_url.find_first_of(" \t") != std::string::npos ||
      has_control(provider.base_url)) {
    return fail("--base-url must be an http:// or https:// address");
  }
  while (provider.base_url.ends_with('/')) provider.base_url.pop_back();
  auto model = clean_name("--model", cmd.get("model"));
  if (!model) return fail(model.error());
  provider.model = *model;
  provider.api_key_env = trim(cmd.get("api-key-env"));
  // The name is checked only when the option is given, because a provider may do without a key.
  // The stored value is a variable's name, which list_providers prints in full.
  if (cmd.has("api-key-env") && !valid_env_name(provider.api_key_env)) {
    return fail(
        "--api-key-env must name an environment variable (letters, digits, '_'); "
        "the key itself stays in the environment");
  }
  // Pairs each flag with a pointer to its field so that both timeouts share one range check and
  // one conversion. A field whose flag is absent keeps its initial value. Seconds become
  // milliseconds: 30 is stored as 30000, and the maximum of 3600 as 3600000.
  for (auto [flag, field] :
       {std::pair{"timeout-seconds", &provider.timeout_ms},
        std::pair{"first-byte-timeout-seconds", &provider.first_byte_timeout_ms}}) {
    if (!cmd.has(flag)) continue;
    auto seconds = parse_id(std::string("--") + flag, cmd.get(flag));
    // parse_id has already refused zero, negative and malformed text, so only the upper limit is
    // left to test, and one message covers both cases.
    if (!seconds || *seconds > 3600) {
      return fail(std::string("--") + flag + " must be a whole number of seconds from 1 to 3600");
    }
    *field = *seconds * 1000;
  }
  // Must be set before the --max-image-side check below, which refuses a size for a provider that
  // gets no images.
  provider.vision = !cmd.switches.contains("no-vision");
  if (cmd.has("max-image-side")) {
    auto side = parse_id("--max-image-side", cmd.get("max-image-side"));
    if (!side || *side < 64 || *side > 16384) {
      return fail("--max-image-side must be a whole number of pixels from 64 to 16384");
    }
    if (!provider.vision) return fail("--max-image-side has no use with --no-vision");
    provider.max_image_side = *side;
  }
  auto created = store.create_provider(provider);
  if (!created) {
    return fail(friendly(created.error(), "a provider named " + provider.name + " already exists"));
  }
  io.out << "Created provider " << created->id << ": " << created->name << "\n";
  // This sees only the environment of the admin process, and the service may run with another. A
  // missing variable is therefore a note on `err`, and the command still succeeds.
  if (!created->api_key_env.empty() && !secret_from_env(created->api_key_env)) {
    io.err << "note: " << created->api_key_env
           << " is not set here; the service needs it in its environment\n";
  }
  return {};
}

Status list_providers(const CommandLine&, Store& store, AdminIo& io) {
  return print_table<Provider>(
      io.out, store.list_providers(),
      {"id", "name", "base_url", "model", "api_key_env", "timeout_s", "first_byte_s", "images"},
      [](const Provider& p) -> Row {
        // Zero stands for no value of its own. The division loses nothing for rows from
        // create_provider, which stores whole seconds: 30000 prints as 30.
        const auto seconds = [](std::int64_t ms) {
          return ms == 0 ? std::string("default") : std::to_string(ms / 1000);
        };
        // The last column shows the limit in effect rather than the stored number: "none" without
        // vision, the provider's own side if it is above zero, otherwise the default from
        // image_fit.hpp.
        return {std::to_string(p.id),
                p.name,
                p.base_url,
                p.model,
                p.api_key_env.empty() ? "-" : p.api_key_env,
                seconds(p.timeout_ms),
                seconds(p.first_byte_timeout_ms),
                !p.vision ? std::string("none")
                          : std::to_string(p.max_image_side > 0 ? p.max_image_side
                                                                : files::kDefaultMaxImageSide) +
                                " px"};
      });
}

// Resolves the project and the provider before the write, so a wrong id or name gets a message
// that names it instead of a general store error.
Status create_agent(const CommandLine& cmd, Store& store, AdminIo& io) {
  auto project_id = parse_id("--project", cmd.get("project"));
  if (!project_id) return fail(project_id.error());
  auto name = clean_name("--name", cmd.get("name"));
  if (!name) return fail(name.error());
  auto project = store.find_project(*project_id);
  if (!project) return fail(project.error());
  if (!*project) return fail("no project with id " + std::to_string(*project_id));
  const auto provider_name = trim(cmd.get("provider"));
  auto provider = store.find_provider_by_name(provider_name);
  if (!provider) return fail(provider.error());
  if (!*provider) return fail("no provider named \"" + provider_name + "\"");
  NewAgent agent{*project_id, *name, (*provider)->id, std::nullopt, std::nullopt};
  // Without --model the agent's model stays unset. An empty value is not the same as leaving the
  // option out: clean_name refuses it.
  if (cmd.has("model")) {
    auto model = clean_name("--model", cmd.get("model"));
    if (!model) return fail(model.error());
    agent.model = *model;
  }
  auto created = store.create_agent(agent);
  if (!created) return fail(created.error());
  // `root` is read from the row the store returned; no option of this command sets it.
  io.out << "Created agent " << created->id << ": " << created->name << " in project "
         << created->project_id << (created->root ? " (main agent)" : "") << "\n";
  return {};
}

// Points existing agents at another provider: all of them, or those on --from.
Status move_agents(const CommandLine& cmd, Store& store, AdminIo& io) {
  const auto to = trim(cmd.get("to"));
  const auto from = cmd.has("from") ? trim(cmd.get("from")) : std::string();
  // Checks that both providers exist before anything moves, so a mistyped --from is an error and
  // not a report of 0 moved agents. An absent --from gives an empty name, which is skipped here
  // and passed on to the store; an empty --to is refused after the loop.
  for (const auto& name : {to, from}) {
    if (name.empty()) continue;
    auto provider = store.find_provider_by_name(name);
    if (!provider) return fail(provider.error());
    if (!*provider) return fail("no provider named \"" + name + "\"");
  }
  if (to.empty()) return fail("--to must name a provider");
  auto moved = store.move_agents_to_provider(from, to);
  if (!moved) return fail(moved.error());
  io.out << "Moved " << *moved << (*moved == 1 ? " agent" : " agents") << " to provider " << to
         << "\n";
  return {};
}

// Folds a malformed address, a store error and an unknown user into one failed Result, so callers
// test once and then hold a User. In the final `**user`, the first star opens the Result and the
// second the optional.
Result<User> user_by_email(Store& store, const std::string& raw) {
  auto email = clean_email(raw);
  if (!email) return fail(email.error());
  auto user = store.find_user_by_email(*email);
  if (!user) return fail(user.error());
  if (!*user) return fail("no user with e-mail " + *email);
  return **user;
}

// Password sign-ins of the user then need a code sent to this Telegram chat.
Status enable_second_factor(const CommandLine& cmd, Store& store, AdminIo& io) {
  auto user = user_by_email(store, cmd.get("email"));
  if (!user) return fail(user.error());
  const auto chat = trim(cmd.get("telegram-chat-id"));
  // Telegram group chats have negative ids, so one leading minus is set aside before the digits
  // are checked: "-1001234" is tested as "1001234" but stored with its sign. The id stays text
  // throughout, so no integer type limits it. The view points into `chat`, which must outlive it.
  const auto digits =
      chat.starts_with('-') ? std::string_view(chat).substr(1) : std::string_view(chat);
  if (digits.empty() || digits.size() > 20 ||
      digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return fail("--telegram-chat-id must be a Telegram chat id (a whole number)");
  }
  if (auto set = store.set_second_factor_chat(user->id, chat); !set) return set;
  io.out << "Second factor on for " << user->email << ": codes go to Telegram chat " << chat
         << "\n";
  return {};
}

Status disable_second_factor(const CommandLine& cmd, Store& store, AdminIo& io) {
  auto user = user_by_email(store, cmd.get("email"));
  if (!user) return fail(user.error());
  // An absent chat id is how the second factor is switched off.
  if (auto set = store.set_second_factor_chat(user->id, std::nullopt); !set) return set;
  io.out << "Second factor off for " << user->email << "\n";
  return {};
}

// A one-use sign-in token for the user, e.g. to hand a session to a device.
Status create_handoff(const CommandLine& cmd, Store& store, AdminIo& io) {
  auto user = user_by_email(store, cmd.get("email"));
  if (!user) return fail(user.error());
  // Ten minutes unless --ttl-seconds says otherwise. parse_id refuses zero and negative values, so
  // a token cannot be expired when it is made, and the upper limit of 24 * 3600 is the 86400 named
  // in the message.
  std::int64_t ttl = 600;
  if (cmd.has("ttl-seconds")) {
    auto parsed = parse_id("--ttl-seconds", cmd.get("ttl-seconds"));
    if (!parsed) return fail(parsed.error());
    if (*parsed > 24 * 3600) return fail("--ttl-seconds must be at most 86400");
    ttl = *parsed;
  }
  // The store receives only the digest, so the printed line is the one chance to read the token
  // itself. It is printed after the store call succeeded; a token that reaches the output has
  // therefore been stored.
  const auto token = random_uuid();
  if (auto stored = store.put_one_time_token(token_digest(token), kHandoffPurpose, user->id,
                                             unix_now() + ttl);
      !stored) {
    return stored;
  }
  // The token stands alone on `out` and the remark goes to `err`, so a script can capture the
  // output as it is.
  io.out << token << "\n";
  io.err << "valid once, for " << ttl << " seconds\n";
  return {};
}

Status list_agents(const CommandLine&, Store& store, AdminIo& io) {
  return print_table<Agent>(
      io.out, store.list_agents(), {"id", "project", "name", "provider", "model", "root"},
      [](const Agent& a) -> Row {
        return {
            std::to_string(a.id), std::to_string(a.project_id), a.name, a.provider_name, a.model,
            a.root ? "yes" : "no"};
      });
}

// Built on the first call and constant afterwards, so references into it stay valid. Rows are
// filled by position: required, optional, run, run_with_config, switches. That is why
// create-provider passes an empty fourth value to reach its switches, and the feedback rows pass
// nullptr for `run`. A new switch must also be added to kSwitches.
const std::map<std::string, Command>& commands() {
  static const std::map<std::string, Command> table = {
      {"create-user", {{"email", "name"}, {}, create_user}},
      {"list-users", {{}, {}, list_users}},
      {"reset-password", {{"email"}, {}, reset_password}},
      {"create-project", {{"name", "owner"}, {}, create_project}},
      {"list-projects", {{}, {}, list_projects}},
      {"create-provider",
       {{"name", "base-url", "model"},
        {"api-key-env", "timeout-seconds", "first-byte-timeout-seconds", "max-image-side"},
        create_provider,
        {},
        {"no-vision"}}},
      {"list-providers", {{}, {}, list_providers}},
      {"create-agent", {{"project", "name", "provider"}, {"model"}, create_agent}},
      {"list-agents", {{}, {}, list_agents}},
      {"move-agents", {{"to"}, {"from"}, move_agents}},
      {"enable-2fa", {{"email", "telegram-chat-id"}, {}, enable_second_factor}},
      {"disable-2fa", {{"email"}, {}, disable_second_factor}},
      {"create-handoff", {{"email"}, {"ttl-seconds"}, create_handoff}},
      {"list-feedback", {{}, {}, nullptr, list_feedback_command}},
      {"reply-feedback", {{"id"}, {}, nullptr, reply_feedback_command}},
  };
  return table;
}

}  // namespace

// Written by hand and not derived from commands(), so a new command, option or default has to be
// entered here as well.
std::string admin_usage() {
  return "usage: pelko-account-service admin <command> [options] [--config FILE]\n"
         "  create-user --email E --name N        (password: one line on standard input)\n"
         "  list-users\n"
         "  reset-password --email E              (password: one line on standard input)\n"
         "  create-project --name N --owner EMAIL\n"
         "  list-projects\n"
         "  create-provider --name N --base-url URL --model M [--api-key-env VAR]\n"
         "                  [--timeout-seconds S] [--first-byte-timeout-seconds S]\n"
         "                  [--max-image-side PX | --no-vision]\n"
         "                  (defaults: the service's provider_timeout_ms; 30 s before the first\n"
         "                  byte of the answer; images scaled to 2048 px on their longest side;\n"
         "                  --no-vision: the model is told of images it cannot see)\n"
         "  list-providers\n"
         "  create-agent --project ID --name N --provider NAME [--model M]\n"
         "  list-agents\n"
         "  move-agents --to PROVIDER [--from PROVIDER]  (all agents when --from is absent)\n"
         "  enable-2fa --email E --telegram-chat-id ID  (password sign-ins then need a code)\n"
         "  disable-2fa --email E\n"
         "  create-handoff --email E [--ttl-seconds N]  (prints a one-use sign-in token)\n"
         "  list-feedback\n"
         "  reply-feedback --id N                  (the reply: standard input, to its end)\n";
}

// AdminIo is taken by value but holds references, so output still reaches the caller's streams.
int run_admin(const std::vector<std::string>& args, AdminIo io) {
  auto line = parse_command_line(args, kSwitches);
  if (!line) {
    io.err << "error: " << line.error() << "\n" << admin_usage();
    return 2;
  }
  // Tested before the words are counted, so --help works without a command. The usage then goes to
  // `out` with status 0, whereas after a mistake it goes to `err` with status 2.
  if (line->switches.contains("help")) {
    io.out << admin_usage();
    return 0;
  }
  if (line->words.size() != 1) {
    io.err << (line->words.empty() ? "error: no admin command given\n"
                                   : "error: give exactly one admin command\n")
           << admin_usage();
    return 2;
  }
  const auto found = commands().find(line->words.front());
  if (found == commands().end()) {
    io.err << "error: unknown admin command \"" << line->words.front() << "\"\n" << admin_usage();
    return 2;
  }
  const Command& command = found->second;
  // Unknown options are reported before missing ones, which points at the typing mistake:
  // `create-user --emial x` is told that --emial is not taken, not that --email is needed.
  for (const auto& [name, value] : line->options) {
    (void)value;
    if (name != "config" && !command.required.contains(name) && !command.optional.contains(name)) {
      io.err << "error: " << found->first << " does not take --" << name << "\n";
      return 2;
    }
  }
  // The parser accepts any switch in kSwitches, whichever command it belongs to. `list-users
  // --no-vision` therefore parses and is stopped here.
  for (const auto& name : line->switches) {
    if (name != "help" && !command.switches.contains(name)) {
      io.err << "error: " << found->first << " does not take --" << name << "\n";
      return 2;
    }
  }
  // Tests only that the option is present; an empty value is left to the handler's own checks.
  for (const auto& name : command.required) {
    if (!line->has(name)) {
      io.err << "error: " << found->first << " needs --" << name << "\n";
      return 2;
    }
  }

  // The command line is well formed from here on, so later failures return 1 instead of 2.
  std::optional<fs::path> config_file;
  if (line->has("config")) config_file = line->get("config");
  auto config = load_config(config_file);
  if (!config) {
    io.err << "error: " << config.error() << "\n";
    return 1;
  }
  // Has to succeed before any handler runs, because handlers hash passwords and make tokens.
  if (auto ok = init_crypto(); !ok) {
    io.err << "error: " << ok.error() << "\n";
    return 1;
  }
  if (auto dirs = prepare_data_dirs(*config); !dirs) {
    io.err << "error: " << dirs.error() << "\n";
    return 1;
  }
  // Opened for every command, so a database that cannot be opened also stops those that take the
  // config. They then open stores of their own on the same path while this one stays open until
  // the return.
  auto store = SqliteStore::open(config->database.string());
  if (!store) {
    io.err << "error: " << store.error() << "\n";
    return 1;
  }
  // Calling an empty std::function throws, so the test must pick the member that the row has set.
  if (auto done = command.run_with_config ? command.run_with_config(*line, *config, io)
                                          : command.run(*line, **store, io);
      !done) {
    io.err << "error: " << done.error() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace pelko

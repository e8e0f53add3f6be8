/*
 * Sorts raw arguments into positional words, options and switches in one pass from left to right.
 * The known switches decide whether a "--name" may take the next argument as its value, so a new
 * switch has to be in that set before parsing. The first malformed option ends the parse with an
 * error and no partial result.
 */
#include "config/flags.hpp"

namespace pelko {

std::string CommandLine::get(const std::string& name, const std::string& fallback) const {
  auto it = options.find(name);
  // The fallback covers only an absent option; "--name=" stores an empty value, and that is what
  // comes back.
  return it == options.end() ? fallback : it->second;
}

Result<CommandLine> parse_command_line(const std::vector<std::string>& args,
                                       const std::set<std::string>& known_switches) {
  CommandLine line;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // "-", "-v" and a bare "--" are too short or lack the prefix, so they count as words.
    if (arg.size() < 3 || !arg.starts_with("--")) {
      line.words.push_back(arg);
      continue;
    }
    std::string name = arg.substr(2);
    std::string value;
    bool has_value = false;
    // Splits at the first '=', so "--a=b=c" gives name "a" and value "b=c". This form is also the
    // way to pass a value that itself starts with "--".
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      has_value = true;
    }
    if (known_switches.contains(name)) {
      if (has_value) return fail("--" + name + " takes no value");
      line.switches.insert(name);
      continue;
    }
    if (!has_value) {
      // A following option is a forgotten value, not the value itself.
      if (i + 1 >= args.size() || args[i + 1].starts_with("--")) {
        return fail("--" + name + " needs a value");
      }
      value = args[++i];
    }
    if (line.options.contains(name)) return fail("--" + name + " is given twice");
    line.options.emplace(std::move(name), std::move(value));
  }
  return line;
}

}  // namespace pelko

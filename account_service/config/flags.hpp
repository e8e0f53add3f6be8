#pragma once
#include <map>
#include <set>
#include <string>
#include <vector>

#include "pelko/result.hpp"

namespace pelko {

// "--name value" and "--name=value" options plus positional words. Switches
// (options without a value) must be named up front so that a value is never
// mistaken for a word.
struct CommandLine {
  std::vector<std::string> words;
  std::map<std::string, std::string> options;
  std::set<std::string> switches;

  bool has(const std::string& name) const { return options.contains(name); }
  std::string get(const std::string& name, const std::string& fallback = {}) const;
};

Result<CommandLine> parse_command_line(const std::vector<std::string>& args,
                                       const std::set<std::string>& known_switches);

}  // namespace pelko

#pragma once
// `pelko-account-service admin <command> ...`: managing users, projects,
// providers and agents on the same database the service uses.
#include <iosfwd>
#include <string>
#include <vector>

namespace pelko {

struct AdminIo {
  std::istream& in;  // passwords, one per line; never taken from argv
  std::ostream& out;
  std::ostream& err;
  bool terminal = false;  // `in` is a terminal: prompt and hide the typing
};

// `args` are the words after "admin". Returns the process exit status:
// 0 done, 1 the command failed (bad input, conflict, store error), 2 usage.
int run_admin(const std::vector<std::string>& args, AdminIo io);

std::string admin_usage();

}  // namespace pelko

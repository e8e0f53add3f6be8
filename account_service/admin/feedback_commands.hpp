#pragma once
// `admin list-feedback` and `admin reply-feedback --id N` (the reply text on
// standard input): the team answers feedback in the user's support thread.
#include "admin/admin.hpp"
#include "config/config.hpp"
#include "config/flags.hpp"
#include "pelko/result.hpp"

namespace pelko {

Status list_feedback_command(const CommandLine& cmd, const Config& config, AdminIo& io);
Status reply_feedback_command(const CommandLine& cmd, const Config& config, AdminIo& io);

}  // namespace pelko

#pragma once
// The page a client opens when it cannot show Google's button itself (inside
// Telegram): the user signs in with Google here, in an ordinary browser, and
// the session goes back as a one-use hand-off token, to the bot or to the
// page that asked.
#include "routes/context.hpp"

namespace pelko {

// GET /en/pelko-google-handoff and /ru/pelko-google-handoff.
void register_google_handoff_page(Router& router, ServiceContext& ctx);

}  // namespace pelko

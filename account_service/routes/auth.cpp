#include "routes/user_json.hpp"
#include "auth/session_cookie.hpp"
#include "http/cookies.hpp"
#include "http/errors.hpp"
#include "http/request_log.hpp"
#include "routes/context.hpp"

namespace pelko {

void register_auth_routes(Router& router, ServiceContext& ctx) {
  // Status read: the user record, or no content for a guest. Answered on the
  // I/O thread: the session lookup only reads (an expired session's one
  // delete is rare and short).
  router.get("/api/auth",
             [&ctx](const http::Request& req, http::Response& res) {
               auto user = current_user(ctx, req);
               if (!user) return internal_error(ctx, res, user.error());
               if (*user) return res.set_content(user_json_text(**user), "application/json");
               // A cookie that no longer names a session is dropped so the client stops sending it.
               if (cookie_value(req, kSessionCookie)) {
                 res.set_cookie(expired_session_cookie(ctx.config.secure_cookies));
               }
               res.status = 204;
             },
             {.nonblocking = true});

  // Signing out ends the session here, not only in the client: the token is
  // useless from now on, wherever a copy of the cookie went.
  router.post("/api/auth/sign-out", [&ctx](const http::Request& req, http::Response& res) {
    if (const auto token = cookie_value(req, kSessionCookie)) {
      if (auto revoked = ctx.sessions.revoke(*token); !revoked) {
        return internal_error(ctx, res, revoked.error());
      }
    }
    res.set_cookie(expired_session_cookie(ctx.config.secure_cookies));
    res.status = 204;
  });
}

}  // namespace pelko

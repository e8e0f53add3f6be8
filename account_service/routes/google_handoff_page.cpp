/*
 * Builds the page where a user signs in with Google in an ordinary browser and is sent back with a
 * hand-off token, in English or Russian. Registration works out two content policies and the
 * permitted return origins once, and both routes share them. A request has its query checked
 * first, then gets either a text-only message page or the sign-in page. What varies reaches the
 * constant script as JSON inside the page; the script posts Google's credential, asks for a token,
 * and leaves for the bot or return address. Style and script must be sent exactly as hashed, or
 * the browser refuses them.
 */
#include "routes/google_handoff_page.hpp"

#include <algorithm>
#include <cctype>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "auth/crypto.hpp"
#include "http/errors.hpp"

namespace pelko {

namespace {

using nlohmann::json;

// Adding a language takes a table of texts, a branch in texts_for and an entry in the route list.
// Without the branch the new route would show English.
enum class Language { en, ru };

// One language's wording. The two tables below fill these fields by position, and the fields all
// have the same type, so a swapped pair compiles and shows the wrong sentence, while a table cut
// short leaves null pointers at its end. A new field needs its text at the same place in both
// tables.
struct Texts {
  // Used twice: as the lang attribute of the page and as the locale the script hands to Google's
  // button.
  const char* html_lang;
  const char* sign_in_title;
  const char* sign_up_title;
  // Shown when read_params accepted a bot; to_page is shown otherwise.
  const char* to_telegram;
  const char* to_page;
  const char* no_script;
  const char* not_configured_title;
  const char* not_configured;
  // The shared heading of the 400 page. The four texts after it are the reasons read_params can
  // return, one of which becomes the paragraph below the heading.
  const char* bad_link_title;
  const char* bad_source;
  const char* bad_bot;
  const char* bad_return;
  const char* no_return;
  // Shown by the page's script.
  const char* loading;
  // Covers two failures in the script: Google's library does not load, or it loads and setting up
  // the button throws.
  const char* unavailable;
  const char* no_credential;
  const char* signing_in;
  // This text and the next begin an error line. The script appends the server's own message, or
  // the network text when the request got no answer at all.
  const char* sign_in_failed;
  const char* handoff_failed;
  const char* network;
  // Stays on screen while the browser leaves for the destination, since the script does not clear
  // it.
  const char* returning;
};

constexpr Texts kEnglish{
    "en",
    "Sign in with Google",
    "Sign up with Google",
    "Continue with your Google account. You will then be taken back to Telegram.",
    "Continue with your Google account. You will then be taken back to the page you came from.",
    "This page needs JavaScript to sign you in with Google.",
    "Google sign-in is unavailable",
    "Google sign-in is not configured on this server.",
    "This sign-in link cannot be used",
    "The link names an unknown source.",
    "The bot name in the link is not valid.",
    "The return address in the link is not allowed.",
    "The link does not say where to return after signing in.",
    "Loading Google sign-in…",
    "Google sign-in could not be loaded. Check your connection and reload the page.",
    "Google did not return a credential. Try again.",
    "Signing in…",
    "Google sign-in failed.",
    "Could not finish signing in.",
    "Check your connection and try again.",
    "Signed in. Returning…",
};

constexpr Texts kRussian{
    "ru",
    "Вход через Google",
    "Регистрация через Google",
    "Продолжите с аккаунтом Google. Затем вы вернётесь в Telegram.",
    "Продолжите с аккаунтом Google. Затем вы вернётесь на страницу, с которой пришли.",
    "Для входа через Google на этой странице нужен JavaScript.",
    "Вход через Google недоступен",
    "Вход через Google на этом сервере не настроен.",
    "Эту ссылку для входа нельзя использовать",
    "В ссылке указан неизвестный источник.",
    "Имя бота в ссылке недопустимо.",
    "Адрес возврата в ссылке не разрешён.",
    "В ссылке не указано, куда вернуться после входа.",
    "Загрузка входа через Google…",
    "Не удалось загрузить вход через Google. Проверьте подключение и обновите страницу.",
    "Google не вернул данные для входа. Попробуйте ещё раз.",
    "Выполняется вход…",
    "Не удалось войти через Google.",
    "Не удалось завершить вход.",
    "Проверьте подключение и попробуйте ещё раз.",
    "Вход выполнен. Возвращаемся…",
};

// Anything other than Russian falls back to English, so the reference is valid for every value of
// the enum. Both tables are constants, so it can be kept for as long as needed.
const Texts& texts_for(Language language) { return language == Language::ru ? kRussian : kEnglish; }

// Both policies permit this text by its hash, so it has to go between the style tags unchanged. An
// edit here is picked up at the next start, because the hash is computed at registration.
constexpr std::string_view kStyle =
    "body{font-family:system-ui,sans-serif;max-width:26rem;margin:4rem auto;padding:0 1rem;"
    "line-height:1.4}#google-button{min-height:44px;margin:1.5rem 0}.error{color:#b00020}";

// Constant, so that its hash can stand in the policy; everything that varies
// reaches it through the JSON element "handoff-data".
constexpr std::string_view kScript = R"JS(
(function () {
  'use strict';
  var data = JSON.parse(document.getElementById('handoff-data').textContent);
  var t = data.texts;
  var status = document.getElementById('status');
  var UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
  var busy = false;

  function show(text, isError) {
    status.textContent = text;
    status.className = isError ? 'error' : '';
  }

  // The service's error form carries a readable message; it follows the step's own text.
  async function post(path, body, failure) {
    var res;
    try {
      res = await fetch(path, {
        method: 'POST',
        credentials: 'same-origin',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(body)
      });
    } catch (error) {
      throw new Error(failure + ' ' + t.network);
    }
    var answer = null;
    try {
      answer = await res.json();
    } catch (error) {
      answer = null;
    }
    if (!res.ok) {
      var detail = answer && answer.error && typeof answer.error.message === 'string'
        ? answer.error.message : '';
      throw new Error(detail ? failure + ' ' + detail : failure);
    }
    return answer;
  }

  function destination(token) {
    if (data.bot) {
      return 'https://t.me/' + encodeURIComponent(data.bot) + '?startapp=' +
        encodeURIComponent('pelkoAuth_' + token);
    }
    var url = new URL(data.returnTo);
    url.searchParams.set('authHandoff', token);
    return url.toString();
  }

  async function onCredential(response) {
    if (busy) return;
    var credential = response && response.credential;
    if (!credential) {
      show(t.noCredential, true);
      return;
    }
    busy = true;
    show(t.signingIn, false);
    try {
      await post('/api/auth/google', { credential: credential }, t.signInFailed);
      var answer = await post('/api/auth/session-handoff', {}, t.handoffFailed);
      var token = answer && answer.token;
      if (typeof token !== 'string' || !UUID.test(token)) throw new Error(t.handoffFailed);
      show(t.returning, false);
      window.location.replace(destination(token));
    } catch (error) {
      busy = false;
      show(error && error.message ? error.message : t.signInFailed, true);
    }
  }

  function start() {
    show(t.loading, false);
    var script = document.createElement('script');
    script.src = 'https://accounts.google.com/gsi/client';
    script.async = true;
    script.addEventListener('load', function () {
      try {
        var id = window.google.accounts.id;
        id.initialize({
          client_id: data.clientId,
          callback: onCredential,
          ux_mode: 'popup',
          context: data.mode === 'signup' ? 'signup' : 'signin'
        });
        id.renderButton(document.getElementById('google-button'), {
          type: 'standard',
          theme: 'filled_black',
          size: 'large',
          text: data.mode === 'signup' ? 'signup_with' : 'continue_with',
          shape: 'pill',
          locale: data.language,
          width: 300
        });
        show('', false);
      } catch (error) {
        show(t.unavailable, true);
      }
    });
    script.addEventListener('error', function () {
      show(t.unavailable, true);
    });
    document.head.appendChild(script);
  }

  start();
})();
)JS";

// A CSP source expression for an inline element's exact text.
std::string csp_hash(std::string_view text) {
  // The browser hashes exactly what stands between the tags, so the argument must be the whole
  // element text, with not even a line break added around it in the page.
  const auto digest = sha256(text);
  std::string b64 = base64url_encode(
      std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
  // Turns the URL alphabet back into the standard one. The padding loop below completes the last
  // group of four: 32 digest bytes give 43 characters, so one '=' brings them to 44.
  std::ranges::replace(b64, '-', '+');
  std::ranges::replace(b64, '_', '/');
  while (b64.size() % 4 != 0) b64 += '=';
  // The single quotes belong to the CSP syntax; without them the value would not be read as a
  // hash.
  return "'sha256-" + b64 + "'";
}

// Makes text fit for element content and quoted attributes. It must run once per value: a second
// pass would turn "&lt;" into "&amp;lt;" and show the entity to the user.
std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Going byte by byte keeps UTF-8 intact, because the five replaced characters are ASCII and do
  // not occur inside a multi-byte sequence.
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// JSON that cannot end its <script> element or open a comment there.
std::string json_for_script(const json& value) {
  std::string out;
  for (char c : dump_json(value)) {
    switch (c) {
      case '<':
        out += "\\u003c";
        break;
      case '>':
        out += "\\u003e";
        break;
      case '&':
        out += "\\u0026";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Filled once at registration and then only read, so the handlers share one instance without a
// lock.
struct PageSettings {
  std::string script_policy;
  std::string error_policy;
  std::vector<std::string> return_origins;  // as configured, normalized
};

// After read_params succeeds, exactly one of bot and return_to is set. After a refusal the
// contents may be partly filled and are not used.
struct Params {
  bool sign_up = false;
  std::string bot;        // set only when the user goes back to Telegram
  std::string return_to;  // empty when the user goes back to Telegram
};

// A Telegram bot's user name.
bool bot_name(std::string_view name) {
  // The cast keeps isalnum defined for bytes above 127, which may be negative as plain char.
  // "a_bot" passes with its 5 characters, "abot" is one short, and "my-bot" fails on the hyphen.
  return name.size() >= 5 && name.size() <= 32 && std::ranges::all_of(name, [](char c) {
           return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
         });
}

// The origin the page itself is served from: the public address when one is
// configured, else the Host the browser used.
std::optional<std::string> own_origin(const ServiceContext& ctx, const http::Request& req) {
  // A configured address decides alone. If it does not parse, the result is empty and the Host
  // header is not tried instead.
  if (!ctx.config.public_base_url.empty()) return http_origin(ctx.config.public_base_url);
  const auto host = req.get_header("Host");
  if (host.empty()) return std::nullopt;
  std::string rest;
  // Whatever follows the origin lands in rest. A Host value with anything beyond host and port,
  // such as a path, therefore yields no origin.
  auto origin = http_origin("http://" + host, &rest);
  if (!rest.empty()) return std::nullopt;
  return origin;
}

// The refusal's text when a parameter is not acceptable; `params` otherwise.
const char* read_params(const ServiceContext& ctx, const PageSettings& settings,
                        const http::Request& req, const Texts& texts, Params& params) {
  // Here and for bot and returnTo, a parameter that is missing and one that is present but empty
  // count as the same.
  const auto source = req.query_param("source").value_or("");
  if (!source.empty() && source != "telegram") return texts.bad_source;
  // Any other mode, or none, means signing in; an unknown mode is not refused.
  params.sign_up = req.query_param("mode") == "signup";
  // The name is checked even when source is not "telegram" and the bot will go unused.
  const auto bot = req.query_param("bot").value_or("");
  if (!bot.empty() && !bot_name(bot)) return texts.bad_bot;
  // The return address is checked whenever it is given, even when Telegram
  // is where the user goes, so that a bad link never looks acceptable.
  const auto return_to = req.query_param("returnTo").value_or("");
  if (!return_to.empty()) {
    // An address over 4096 bytes is not parsed and is refused like one with a foreign origin.
    const auto origin = return_to.size() <= 4096 ? http_origin(return_to) : std::nullopt;
    const auto own = own_origin(ctx, req);
    // Whole origins are compared, not prefixes, so a host that merely begins like a permitted one
    // does not match. With no own origin, the configured list decides alone.
    const bool allowed = origin && ((own && *origin == *own) ||
                                    std::ranges::find(settings.return_origins, *origin) !=
                                        settings.return_origins.end());
    if (!allowed) return texts.bad_return;
  }
  // Telegram wins when both destinations are given, and the return address is dropped. With source
  // "telegram" but no bot, the return address is used if there is one.
  if (source == "telegram" && !bot.empty()) {
    params.bot = bot;
  } else if (return_to.empty()) {
    return texts.no_return;
  } else {
    params.return_to = return_to;
  }
  // Null means accepted; the caller treats any other pointer as the text of a refusal.
  return nullptr;
}

// Both kinds of page pass through here and differ only in the policy. X-Frame-Options repeats the
// policy's frame-ancestors rule for browsers that know only the older header. no-referrer keeps
// the page's query, with its return address, out of requests to other sites.
void set_page_headers(http::Response& res, const std::string& policy) {
  res.set_header("Content-Security-Policy", policy);
  res.set_header("X-Frame-Options", "DENY");
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Cache-Control", "no-store");
}

// Leaves the body element open; the caller must append the content and the closing tags. The title
// is escaped here, so callers pass it raw.
std::string page_head(const Texts& texts, std::string_view title) {
  return std::string("<!doctype html><html lang=\"") + texts.html_lang +
         "\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\"><title>" +
         html_escape(title) + "</title><style>" + std::string(kStyle) + "</style></head><body>";
}

// Refusals and the unconfigured state: text only, never a way onwards.
void message_page(const PageSettings& settings, http::Response& res, const Texts& texts, int status,
                  std::string_view title, std::string_view message) {
  // The error policy names no script source, so its default of 'none' stops scripts on these
  // pages.
  set_page_headers(res, settings.error_policy);
  res.status = status;
  res.set_content(page_head(texts, title) + "<main><h1>" + html_escape(title) +
                      "</h1><p class=\"error\">" + html_escape(message) +
                      "</p></main></body></html>",
                  "text/html; charset=utf-8");
}

void handoff_page(const ServiceContext& ctx, const PageSettings& settings, Language language,
                  const http::Request& req, http::Response& res) {
  const auto& texts = texts_for(language);
  Params params;
  // The link is judged before the configuration, so a bad link gets 400 even on a server where
  // Google sign-in is not set up.
  if (const char* refusal = read_params(ctx, settings, req, texts, params)) {
    return message_page(settings, res, texts, 400, texts.bad_link_title, refusal);
  }
  const auto& config = ctx.config;
  // Both are needed by the sign-in route the page posts to.
  if (config.google_client_id.empty() || config.google_keys_file.empty()) {
    return message_page(settings, res, texts, 503, texts.not_configured_title,
                        texts.not_configured);
  }
  const std::string title = params.sign_up ? texts.sign_up_title : texts.sign_in_title;
  // The script reads these keys by name, so a renamed key must change in kScript too. It tests bot
  // first and uses returnTo when bot is null; read_params has left exactly one of them set.
  const json data = {
      {"clientId", config.google_client_id},
      {"mode", params.sign_up ? "signup" : "signin"},
      {"language", texts.html_lang},
      {"bot", params.bot.empty() ? json(nullptr) : json(params.bot)},
      {"returnTo", params.return_to.empty() ? json(nullptr) : json(params.return_to)},
      {"texts",
       {{"loading", texts.loading},
        {"unavailable", texts.unavailable},
        {"noCredential", texts.no_credential},
        {"signingIn", texts.signing_in},
        {"signInFailed", texts.sign_in_failed},
        {"handoffFailed", texts.handoff_failed},
        {"network", texts.network},
        {"returning", texts.returning}}},
  };
  set_page_headers(res, settings.script_policy);
  // Google's sign-in popup must be able to talk back to this window.
  res.set_header("Cross-Origin-Opener-Policy", "same-origin-allow-popups");
  // Order matters: the constant script runs as soon as it is parsed and looks up the data, the
  // status line and the button's element, so they must stand before it.
  res.set_content(page_head(texts, title) + "<main><h1>" + html_escape(title) + "</h1><p>" +
                      html_escape(params.bot.empty() ? texts.to_page : texts.to_telegram) +
                      "</p><div id=\"google-button\"></div>"
                      "<p id=\"status\" role=\"status\" aria-live=\"polite\"></p><noscript><p>" +
                      html_escape(texts.no_script) +
                      "</p></noscript></main>"
                      "<script type=\"application/json\" id=\"handoff-data\">" +
                      json_for_script(data) + "</script><script>" + std::string(kScript) +
                      "</script></body></html>",
                  "text/html; charset=utf-8");
}

}  // namespace

// The handlers keep a reference to ctx, so it must outlive the router's use of them. The settings
// are held by shared pointer and need no such care.
void register_google_handoff_page(Router& router, ServiceContext& ctx) {
  auto settings = std::make_shared<PageSettings>();
  const auto style = csp_hash(kStyle);
  // Starts from nothing permitted; each policy below then adds just the sources its page needs.
  // base-uri and form-action are spelled out because default-src does not cover them.
  const std::string common =
      "default-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
  settings->error_policy = common + "; style-src " + style;
  // The hash admits the inline script. The JSON element needs none, as the browser does not
  // execute it. The Google sources cover its library, the button's styles and frame, and its
  // requests, while 'self' lets the script post to this service.
  settings->script_policy = common + "; script-src " + csp_hash(kScript) +
                            " https://accounts.google.com/gsi/client; style-src " + style +
                            " https://accounts.google.com/gsi/style; frame-src "
                            "https://accounts.google.com; connect-src 'self' "
                            "https://accounts.google.com/gsi/";
  // Configs built in code skip the loader's check: entries count by their
  // origin, and unusable ones allow nothing.
  for (const auto& entry : ctx.config.google_handoff_return_origins) {
    // The list holds origins in the form http_origin returns, the same form read_params compares
    // against.
    if (auto origin = http_origin(entry)) settings->return_origins.push_back(*origin);
  }
  const std::pair<const char*, Language> languages[] = {{"/en", Language::en},
                                                        {"/ru", Language::ru}};
  // The language is fixed by the path and copied into the handler. The handler is registered as
  // nonblocking, so it must not wait on a store or a network call; now it only assembles strings.
  for (const auto& [prefix, language] : languages) {
    router.get(std::string(prefix) + "/pelko-google-handoff",
               [&ctx, settings, language](const http::Request& req, http::Response& res) {
                 handoff_page(ctx, *settings, language, req, res);
               },
               {.nonblocking = true});
  }
}

}  // namespace pelko

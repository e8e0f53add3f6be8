/*
 * Produces the script that gives a page its bridge to the host, and checks the messages that come
 * back. A secret from new_page_secret is written into the script's closure by user_script_source,
 * and parse_page_message accepts a message only if it carries the secret it is given to compare
 * with. In the other direction, callback_script calls a callback that the page registered on the
 * bridge object. Values enter script text through to_script_json, so they arrive as JavaScript
 * literals.
 */
#include "shell/app/script_interface.hpp"

#include <sys/random.h>

#include <array>
#include <cstdio>
#include <stdexcept>

#include "core/page_protocol.hpp"

namespace pelko {

std::string new_page_secret() {
  std::array<unsigned char, 32> bytes{};
  std::size_t got = 0;
  // getrandom may return fewer bytes than asked for, so each round continues after those already
  // filled. A failure throws, so a partly filled buffer never becomes a secret.
  while (got < bytes.size()) {
    ssize_t n = getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n < 0) throw std::runtime_error("no random source for the page secret");
    got += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    // High half first: the byte 0xAF gives "af", and 32 bytes give 64 characters.
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

std::string to_script_json(const nlohmann::json& value) {
  // The -1 keeps the output on one line. The true flag escapes everything beyond ASCII, so
  // characters such as U+2028 cannot act as line breaks in script text. The replace handler turns
  // invalid UTF-8 into U+FFFD, where the default would throw.
  return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

std::string callback_script(std::uint32_t callback_id, const nlohmann::json& payload) {
  // Id 7 with the payload {"a":1} gives window.__PELKO__.runCallback(7, {"a":1}); and a page that
  // has no callback 7 ignores it.
  return "window.__PELKO__.runCallback(" + std::to_string(callback_id) + ", " +
         to_script_json(payload) + ");";
}

namespace {

// Collects the differences over the whole length with no early exit, so the time taken does not
// tell where the first mismatch is. Only a difference in length returns at once.
bool constant_time_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Everything the page can reach is created inside one closure; the secret
// and the captured postMessage never leave it, so page code that runs later
// (or a frame that replaces messageHandlers) cannot post in our name.
constexpr std::string_view kScriptTemplate = R"JS((function () {
  'use strict';
  if (window.top !== window || Object.prototype.hasOwnProperty.call(window, '__PELKO__')) return;
  var SECRET = @SECRET@;
  var LABEL = @LABEL@;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.pelko;
  var post = channel ? channel.postMessage.bind(channel) : null;
  var PromiseCtor = Promise;
  var atobNative = window.atob.bind(window);
  var fromBase64 = typeof Uint8Array.fromBase64 === 'function' ? Uint8Array.fromBase64 : null;
  var parseJson = JSON.parse;
  var callbacks = new Map();
  var listeners = new Map();
  var nextCallbackId = 1;

  function decodeBytes(base64) {
    if (fromBase64) return fromBase64.call(Uint8Array, base64);
    var text = atobNative(base64);
    var bytes = new Uint8Array(text.length);
    for (var i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
    return bytes;
  }

  function invoke(cmd, args) {
    if (args === undefined) args = {};
    return new PromiseCtor(function (resolve, reject) {
      if (!post) { reject(failure('unavailable', @HOST_UNAVAILABLE@)); return; }
      var pending;
      try {
        pending = post({ secret: SECRET, cmd: String(cmd), args: args });
      } catch (e) { reject(e); return; }
      pending.then(function (reply) {
        if (reply && reply.ok === true) {
          var value = typeof reply.json === 'string' ? parseJson(reply.json) : undefined;
          if (cmd === 'plugin:event|listen' && args && typeof args.event === 'string') {
            var byEvent = listeners.get(args.event);
            if (!byEvent) { byEvent = new Map(); listeners.set(args.event, byEvent); }
            byEvent.set(value, args.handler);
          }
          resolve(typeof reply.bytes === 'string' ? decodeBytes(reply.bytes) : value);
        } else {
          reject(reply && typeof reply.error === 'string'
            ? parseJson(reply.error) : failure('unavailable', @NO_REPLY@));
        }
      }, reject);
    });
  }

  // A rejection as the host sends it: {kind, message}.
  function failure(kind, message) { return { kind: kind, message: message }; }

  function transformCallback(fn, once) {
    var id = nextCallbackId++;
    callbacks.set(id, { fn: fn, once: once === true });
    return id;
  }

  function unregisterCallback(id) { callbacks.delete(id); }

  function runCallback(id, payload) {
    var entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    if (typeof entry.fn === 'function') entry.fn(payload);
  }

  function unregisterListener(event, eventId) {
    var byEvent = listeners.get(event);
    if (!byEvent) return;
    var handler = byEvent.get(eventId);
    byEvent.delete(eventId);
    if (byEvent.size === 0) listeners.delete(event);
    if (handler !== undefined) callbacks.delete(handler);
  }

  var api = Object.freeze({
    invoke: invoke,
    transformCallback: transformCallback,
    unregisterCallback: unregisterCallback,
    runCallback: runCallback,
    unregisterListener: unregisterListener,
    currentWindow: Object.freeze({ label: LABEL })
  });
  Object.defineProperty(window, '__PELKO__', {
    value: api, writable: false, configurable: false, enumerable: false
  });
})();
)JS";

void replace_all(std::string& text, std::string_view from, const std::string& to) {
  // The search goes on after the inserted text, so a value that contains its own marker is not
  // replaced again and the loop ends.
  for (auto pos = text.find(from); pos != std::string::npos;
       pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
}

}  // namespace

std::string user_script_source(std::string_view secret, std::string_view window_label) {
  std::string source(kScriptTemplate);
  // to_script_json adds the quotes, which is why the markers stand unquoted in the template: the
  // label main is written as "main".
  replace_all(source, "@SECRET@", to_script_json(std::string(secret)));
  replace_all(source, "@LABEL@", to_script_json(std::string(window_label)));
  replace_all(source, "@HOST_UNAVAILABLE@",
              to_script_json(std::string(protocol::kHostUnavailableMessage)));
  replace_all(source, "@NO_REPLY@", to_script_json(std::string(protocol::kNoReplyMessage)));
  return source;
}

Result<PageMessage> parse_page_message(const nlohmann::json& message, std::string_view secret) {
  if (!message.is_object()) return fail("Rejected a message without the page secret");
  auto s = message.find("secret");
  // An empty expected secret rejects every message; without that test, a message with an empty
  // secret would compare equal. The type is checked before get_ref, which throws on a value that
  // is not a string.
  if (s == message.end() || !s->is_string() || secret.empty() ||
      !constant_time_equal(s->get_ref<const std::string&>(), secret)) {
    return fail("Rejected a message without the page secret");
  }
  auto cmd = message.find("cmd");
  // Checked after the secret, so a sender without it learns nothing about the rest of its message.
  if (cmd == message.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty()) {
    return fail("invalid message: `cmd` must be a command name");
  }
  PageMessage out;
  out.cmd = cmd->get<std::string>();
  auto args = message.find("args");
  // Missing and null args become an empty object, so a parsed message has an object here. Arrays,
  // strings and numbers are refused below with the command's name in the error.
  if (args == message.end() || args->is_null()) {
    out.args = nlohmann::json::object();
  } else if (args->is_object()) {
    out.args = *args;
  } else {
    return fail("invalid args for command " + out.cmd + ": expected an object");
  }
  return out;
}

}  // namespace pelko

/*
 * Keeps the listeners that pages register and turns each emitted event into callback scripts,
 * which the injected Deliver function runs in the listeners' windows. Listeners enter through
 * listen and leave through unlisten or when their window is forgotten. An event sent with
 * emit_or_hold while nobody listens waits in held_ until the first matching listen takes it.
 * EventCommands opens the same bus to pages and checks their arguments before it touches the bus.
 */
#include "shell/app/event_bus.hpp"

#include <algorithm>

#include "core/overlay.hpp"
#include "shell/app/script_interface.hpp"

namespace pelko {

EventBus::EventBus(Deliver deliver) : deliver_(std::move(deliver)) {}

std::uint32_t EventBus::listen(std::string window_label, std::string event, std::uint32_t handler) {
  std::uint32_t id = next_id_++;
  listeners_.push_back({id, std::move(window_label), std::move(event), handler});
  const Listener& added = listeners_.back();
  auto held = std::ranges::find(held_, added.event, &std::pair<std::string, nlohmann::json>::first);
  if (held != held_.end()) {
    nlohmann::json message = {{"event", added.event}, {"id", id}, {"payload", held->second}};
    // Erased before delivery, so the held event goes to this one listener and a later listener for
    // the same name does not get it again.
    held_.erase(held);
    deliver_(added.window_label, callback_script(handler, message));
  }
  return id;
}

void EventBus::unlisten(std::string_view event, std::uint32_t listener_id) {
  // Both the id and the name must match; an id given with another event's name removes nothing.
  std::erase_if(listeners_,
                [&](const Listener& l) { return l.id == listener_id && l.event == event; });
}

void EventBus::forget_window(std::string_view window_label) {
  std::erase_if(listeners_, [&](const Listener& l) { return l.window_label == window_label; });
}

Status EventBus::emit(std::string_view event, const nlohmann::json& payload) {
  if (!is_valid_event_name(event)) return fail("invalid event name: " + std::string(event));
  deliver(event, payload, nullptr);
  return {};
}

Status EventBus::emit_or_hold(std::string_view event, const nlohmann::json& payload) {
  if (!is_valid_event_name(event)) return fail("invalid event name: " + std::string(event));
  if (std::ranges::none_of(listeners_, [&](const Listener& l) { return l.event == event; })) {
    // Dropping the earlier entry keeps at most one per name, which is why listen can stop at its
    // first match. Payloads 1 and then 2 with no listener leave only 2.
    std::erase_if(held_, [&](const auto& h) { return h.first == event; });
    held_.emplace_back(event, payload);
    return {};
  }
  deliver(event, payload, nullptr);
  return {};
}

Status EventBus::emit_to(std::string_view window_label, std::string_view event,
                         const nlohmann::json& payload) {
  if (!is_valid_event_name(event)) return fail("invalid event name: " + std::string(event));
  std::string label(window_label);
  // A non-null label limits delivery to that window. If nobody there listens, nothing is sent or
  // held, and the call still succeeds.
  deliver(event, payload, &label);
  return {};
}

void EventBus::deliver(std::string_view event, const nlohmann::json& payload,
                       const std::string* only_window) {
  // Copy first: a delivered script may not run host code synchronously, but a
  // Deliver implementation is free to, and must not invalidate our iteration.
  auto targets = listeners_;
  // Because this walks the copy, a listener removed during delivery still gets the event, and one
  // added meanwhile does not.
  for (const auto& l : targets) {
    if (l.event != event || (only_window && l.window_label != *only_window)) continue;
    nlohmann::json message = {{"event", l.event}, {"id", l.id}, {"payload", payload}};
    deliver_(l.window_label, callback_script(l.handler, message));
  }
}

namespace {

// A target is {"kind": "Any"}, {"kind": "...", "label": "main"} or a plain label.
Result<std::optional<std::string>> target_label(const nlohmann::json& target) {
  // Success with an empty optional means every window; success with a string means only the window
  // with that label.
  if (target.is_string()) return std::optional<std::string>(target.get<std::string>());
  if (!target.is_object()) return fail("expected a target object");
  auto kind = target.find("kind");
  if (kind != target.end() && *kind == "Any") return std::optional<std::string>();
  auto label = target.find("label");
  if (label != target.end() && label->is_string()) {
    return std::optional<std::string>(label->get<std::string>());
  }
  // A kind other than "Any" that comes without a string label also counts as every window.
  if (kind != target.end() && kind->is_string()) return std::optional<std::string>();
  return fail("expected a target with a kind");
}

}  // namespace

void EventCommands::invoke(std::string_view operation, const ArgReader& args,
                           const CommandOrigin& origin, CommandReply reply) {
  if (operation == "listen") {
    auto event = args.string("event");
    auto handler = args.u32("handler");
    if (!event) return reply(std::unexpected(event.error()));
    if (!handler) return reply(std::unexpected(handler.error()));
    if (!is_valid_event_name(*event)) return reply(args.invalid("event", "invalid event name"));
    // The target is checked for its form only. The listener is registered for the calling window,
    // taken from origin, whatever label the target names.
    if (args.has("target")) {
      if (auto t = target_label(args.any("target")); !t)
        return reply(args.invalid("target", t.error()));
    }
    return reply(CommandJson(bus_.listen(origin.window_label, *event, *handler)));
  }
  if (operation == "unlisten") {
    auto event = args.string("event");
    auto id = args.u32("eventId");
    if (!event) return reply(std::unexpected(event.error()));
    if (!id) return reply(std::unexpected(id.error()));
    bus_.unlisten(*event, *id);
    return reply(CommandJson(nullptr));
  }
  if (operation == "emit" || operation == "emit_to") {
    auto event = args.string("event");
    if (!event) return reply(std::unexpected(event.error()));
    const nlohmann::json& payload = args.any("payload");
    Status sent;
    if (operation == "emit") {
      sent = bus_.emit(*event, payload);
    } else {
      if (!args.has("target")) return reply(args.invalid("target", "missing required key"));
      auto target = target_label(args.any("target"));
      if (!target) return reply(args.invalid("target", target.error()));
      // A target that names no label takes the same path as a plain emit.
      sent = *target ? bus_.emit_to(**target, *event, payload) : bus_.emit(*event, payload);
    }
    // Both emit calls fail only on the event name, so the error is reported against that key.
    if (!sent) return reply(args.invalid("event", sent.error()));
    return reply(CommandJson(nullptr));
  }
  reply(args.not_found());
}

}  // namespace pelko

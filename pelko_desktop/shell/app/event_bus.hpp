#pragma once
// The event bus between host and pages: listeners registered by pages
// ("plugin:event|listen") and events emitted by the host or by pages.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/platform/command_service.hpp"
#include "pelko/result.hpp"

namespace pelko {

class EventBus {
 public:
  // Runs a script in the top frame of the window with this label.
  using Deliver = std::function<void(const std::string& window_label, const std::string& script)>;

  explicit EventBus(Deliver deliver);

  // Returns the listener id the page uses to unlisten.
  std::uint32_t listen(std::string window_label, std::string event, std::uint32_t handler);
  void unlisten(std::string_view event, std::uint32_t listener_id);
  // A reloaded page lost its callbacks; its listeners go with them.
  void forget_window(std::string_view window_label);

  // Every listener of the event, in every window.
  Status emit(std::string_view event, const nlohmann::json& payload);
  // The host's own events: one sent before any page listens for it (a summons
  // right after start) is held, the latest per name, for its first listener.
  Status emit_or_hold(std::string_view event, const nlohmann::json& payload);
  // Listeners in the window with this label only.
  Status emit_to(std::string_view window_label, std::string_view event,
                 const nlohmann::json& payload);

 private:
  struct Listener {
    std::uint32_t id;
    std::string window_label;
    std::string event;
    std::uint32_t handler;
  };
  void deliver(std::string_view event, const nlohmann::json& payload,
               const std::string* only_window);

  Deliver deliver_;
  std::vector<Listener> listeners_;
  std::vector<std::pair<std::string, nlohmann::json>> held_;
  std::uint32_t next_id_ = 1;
};

// "plugin:event|listen", "unlisten", "emit", "emit_to".
class EventCommands final : public CommandService {
 public:
  explicit EventCommands(EventBus& bus) : bus_(bus) {}
  std::string_view plugin() const override { return "event"; }
  std::vector<std::string_view> operations() const override {
    return {"listen", "unlisten", "emit", "emit_to"};
  }
  void invoke(std::string_view operation, const ArgReader& args, const CommandOrigin& origin,
              CommandReply reply) override;

 private:
  EventBus& bus_;
};

}  // namespace pelko

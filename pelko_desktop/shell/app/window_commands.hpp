/*
 * Declares the window command service, which reaches windows only through two callbacks and a
 * shared summon gate given at construction.
 */
#pragma once
// The page's "plugin:window|<operation>" commands; "label" names the window.
#include <functional>
#include <string_view>

#include "core/platform/command_service.hpp"
#include "core/platform/window.hpp"
#include "core/summon_gate.hpp"

namespace pelko {

class WebWindow;

nlohmann::json monitor_json(const Monitor& monitor);

class WindowCommands final : public CommandService {
 public:
  using Find = std::function<WebWindow*(std::string_view label)>;
  using List = std::function<std::vector<std::string>()>;
  WindowCommands(Find find, List list, const SummonGate& summons)
      : find_(std::move(find)), list_(std::move(list)), summons_(summons) {}

  std::string_view plugin() const override { return "window"; }
  std::vector<std::string_view> operations() const override;
  void invoke(std::string_view operation, const ArgReader& args, const CommandOrigin& origin,
              CommandReply reply) override;

 private:
  // May return null for an unknown label; invoke turns that into a not-found answer.
  Find find_;
  List list_;
  // Held by reference, so the gate must outlive this object and its current state is read at each
  // call.
  const SummonGate& summons_;
};

}  // namespace pelko

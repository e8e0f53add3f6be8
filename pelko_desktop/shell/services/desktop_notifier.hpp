/*
 * Declares a notifier that reports trouble through a callback instead of returning it to the
 * caller.
 */
#pragma once
#include <functional>
#include <string_view>

#include "core/platform/notifier.hpp"

namespace pelko {

// Notifications through org.freedesktop.Notifications on the session bus.
class DesktopNotifier final : public Notifier {
 public:
  using Diagnostics = std::function<void(std::string_view line)>;
  // The callback must not be empty: the failure paths call it unchecked.
  explicit DesktopNotifier(Diagnostics diagnostics) : diagnostics_(std::move(diagnostics)) {}

  void notify(std::string_view title, std::string_view body) override;

 private:
  Diagnostics diagnostics_;
};

}  // namespace pelko

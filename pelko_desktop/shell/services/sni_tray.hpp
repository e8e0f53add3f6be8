#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/platform/tray.hpp"

namespace pelko {

// The tray icon as a StatusNotifierItem with a com.canonical.dbusmenu menu on
// the session bus. Method calls and handlers run on the main thread.
class SniTray final : public TrayHost {
 public:
  using Diagnostics = std::function<void(std::string_view line)>;

  // `bus_address` empty means the session bus; tests pass a private one.
  explicit SniTray(Diagnostics diagnostics, std::string title = "Pelko",
                   std::string bus_address = {});
  ~SniTray() override;
  SniTray(const SniTray&) = delete;
  SniTray& operator=(const SniTray&) = delete;

  // One icon per SniTray. Without a bus or a tray host this still succeeds
  // after one diagnostic line; the icon registers when a host appears.
  Status create_tray(TrayIconOptions options) override;

  // The well-known name the item owns ("org.kde.StatusNotifierItem-<pid>-<n>").
  const std::string& bus_name() const;
  // True once the tray host accepted the item.
  bool registered() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace pelko

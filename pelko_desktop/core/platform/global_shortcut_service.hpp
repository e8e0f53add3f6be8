/*
 * Interface for system-wide shortcuts: text goes through parse to become an Accelerator, which the
 * other calls take to register, query or drop it. The handler is told of presses and releases
 * alike and must tell them apart.
 */
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "core/accelerator.hpp"
#include "pelko/result.hpp"

namespace pelko {

enum class ShortcutState { Pressed, Released };

using ShortcutHandler = std::function<void(const Accelerator&, ShortcutState)>;

// System-wide shortcuts. Handlers are called on the main thread.
class GlobalShortcutService {
 public:
  virtual ~GlobalShortcutService() = default;
  virtual Result<Accelerator> parse(std::string_view text) = 0;
  virtual Status register_shortcut(const Accelerator& accelerator, ShortcutHandler handler) = 0;
  virtual Status unregister(const Accelerator& accelerator) = 0;
  virtual Result<bool> is_registered(const Accelerator& accelerator) = 0;
  virtual Status unregister_all() = 0;
};

}  // namespace pelko

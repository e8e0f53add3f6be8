#pragma once
#include "pelko/result.hpp"

namespace pelko {

// Start at login for the current user.
class Autostart {
 public:
  virtual ~Autostart() = default;
  virtual Status enable() = 0;
  virtual Status disable() = 0;
  virtual Result<bool> is_enabled() = 0;
};

}  // namespace pelko

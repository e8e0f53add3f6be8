#pragma once
#include <string_view>

namespace pelko {

// Desktop notifications. Fire and forget: a desktop without a notification
// service loses the note, never the caller's work.
class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual void notify(std::string_view title, std::string_view body) = 0;
};

}  // namespace pelko

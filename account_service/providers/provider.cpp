/*
 * Builds the text a model reads for one turn, with blank lines between its non-empty parts.
 */
#include "providers/provider.hpp"

namespace pelko::providers {

std::string turn_text(const ChatTurn& turn) {
  std::string text = turn.content;
  for (const auto& file : turn.attachments) {
    if (file.text.empty()) continue;
    if (!text.empty()) text += "\n\n";
    text += file.text;
  }
  return text;
}

}  // namespace pelko::providers

#pragma once
// Answers without any model, so a fresh install works with no network.
// Deterministic, labelled as offline in every answer, and able to show each
// kind of content the client renders when the question asks for it.
#include <string>
#include <string_view>
#include <vector>

#include "providers/provider.hpp"

namespace pelko::providers {

inline constexpr std::string_view kOfflineLabel =
    "Offline responder \xE2\x80\x94 no model provider is configured.";

// The answer to `question` (the last user text) for the agent `agent_name`.
std::string offline_answer(std::string_view question, std::string_view agent_name);

// What arrived with the question: each file's name, type and size, and the
// first line of a text or PDF file; so attachments can be tried offline.
std::string describe_attachments(const std::vector<AttachedFile>& files);

class OfflineResponder final : public ModelProvider {
 public:
  bool offline() const override { return true; }
  // The answer arrives in a few pieces, as a model's would.
  CompletionResult stream(const CompletionRequest& request, const CancelFlag& cancelled,
                          const DeltaSink& on_delta) override;
};

}  // namespace pelko::providers

#pragma once
// Any endpoint that speaks the OpenAI chat-completions protocol: a hosted
// API, or a local llama.cpp or Ollama server. One blocking libcurl call per
// completion; the cancel flag is checked while it runs.
#include <cstddef>
#include <string>

#include "providers/provider.hpp"

namespace pelko::providers {

struct OpenAiSettings {
  std::string base_url;     // up to and including the version path, e.g. ".../v1"
  std::string model;        // used when the request names none
  std::string api_key_env;  // environment variable holding the key; empty: no key
  Timeouts timeouts;
  std::size_t max_answer_bytes = 8 * 1024 * 1024;
};

class OpenAiProvider final : public ModelProvider {
 public:
  explicit OpenAiProvider(OpenAiSettings settings);
  bool offline() const override { return false; }
  // Asks with `stream: true`; a provider that answers plain JSON instead is
  // read as before.
  CompletionResult stream(const CompletionRequest& request, const CancelFlag& cancelled,
                          const DeltaSink& on_delta) override;

 private:
  OpenAiSettings settings_;
};

// The upstream's own error text from an error answer: its error.message when
// the body is JSON, else the body; trimmed and cut to `limit` bytes.
std::string upstream_message(const std::string& body, std::size_t limit = 300);

}  // namespace pelko::providers

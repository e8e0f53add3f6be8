#pragma once
// Voice transcription through an OpenAI-compatible endpoint:
// POST {base}/audio/transcriptions as multipart (file, model), answered with
// {"text": ...}.
#include <atomic>
#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pelko::files {

struct TranscriptionRequest {
  std::string base_url;  // without a trailing slash
  std::optional<std::string> api_key;
  std::string model;
  std::string filename;
  std::string content_type;
  std::string_view audio;
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds timeout{120'000};
  std::shared_ptr<std::atomic<bool>> cancelled;  // may be null
};

enum class TranscriptionFailureKind { timeout, upstream, cancelled };

struct TranscriptionFailure {
  TranscriptionFailureKind kind = TranscriptionFailureKind::upstream;
  std::string message;  // our own text, safe to show; never the key
};

std::expected<std::string, TranscriptionFailure> transcribe(const TranscriptionRequest& request);

}  // namespace pelko::files

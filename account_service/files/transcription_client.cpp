/*
 * Sends one recording to the transcription endpoint and returns the text from its JSON answer. The
 * call blocks until outbound::perform returns; then transport failures, the HTTP status and the
 * shape of the answer are checked in that order. Each failure carries a fixed message, with at
 * most the status number added, so nothing from the service's answer body reaches the caller
 * through it.
 */
#include "files/transcription_client.hpp"

#include <nlohmann/json.hpp>

#include "outbound/http_client.hpp"

namespace pelko::files {

namespace {

constexpr std::size_t kMaxAnswerBytes = 1024 * 1024;

TranscriptionFailure failure(TranscriptionFailureKind kind, std::string message) {
  return {kind, std::move(message)};
}

}  // namespace

std::expected<std::string, TranscriptionFailure> transcribe(const TranscriptionRequest& request) {
  outbound::HttpRequest call;
  call.url = request.base_url + "/audio/transcriptions";
  call.form = {{"file", std::string(request.audio), request.filename, request.content_type},
               {"model", request.model, "", ""}};
  // No 100-continue round trip: the recording is small and some servers never answer it.
  call.headers = {"Accept: application/json", "Expect:"};
  // Without a key no Authorization header is sent at all.
  if (request.api_key) call.headers.push_back("Authorization: Bearer " + *request.api_key);
  call.connect_timeout = request.connect_timeout;
  call.total_timeout = request.timeout;
  call.max_body_bytes = kMaxAnswerBytes;
  call.cancelled = request.cancelled;
  auto answered = outbound::perform(call);
  // The key lives in this frame only.
  for (auto& line : call.headers) std::fill(line.begin(), line.end(), '\0');

  if (!answered) {
    // Both kinds of timeout look the same to the caller, and a kind not named here counts as an
    // upstream failure.
    switch (answered.error().kind) {
      case outbound::FailureKind::cancelled:
        return std::unexpected(
            failure(TranscriptionFailureKind::cancelled, "The transcription was cancelled."));
      case outbound::FailureKind::timeout:
      case outbound::FailureKind::first_byte_timeout:
        return std::unexpected(failure(TranscriptionFailureKind::timeout,
                                       "The transcription service took too long to answer."));
      default:
        return std::unexpected(failure(TranscriptionFailureKind::upstream,
                                       "The transcription service could not be reached."));
    }
  }
  if (answered->status < 200 || answered->status >= 300) {
    return std::unexpected(failure(
        TranscriptionFailureKind::upstream,
        "The transcription service answered HTTP " + std::to_string(answered->status) + "."));
  }
  // With exceptions turned off, invalid JSON yields a discarded value, which is no object and so
  // falls into the check below.
  const auto answer = nlohmann::json::parse(answered->body, nullptr, false);
  if (!answer.is_object() || !answer.contains("text") || !answer["text"].is_string()) {
    return std::unexpected(failure(TranscriptionFailureKind::upstream,
                                   "The transcription service gave an unreadable answer."));
  }
  // An empty text is a successful result, not a failure.
  return answer["text"].get<std::string>();
}

}  // namespace pelko::files

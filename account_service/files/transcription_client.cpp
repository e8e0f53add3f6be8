#include "files/transcription_client.hpp"

#include <curl/curl.h>

#include <mutex>
#include <nlohmann/json.hpp>

namespace pelko::files {

namespace {

constexpr std::size_t kMaxAnswerBytes = 1024 * 1024;

struct Transfer {
  std::string body;
  bool too_large = false;
  const std::shared_ptr<std::atomic<bool>>* cancelled = nullptr;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const auto bytes = size * count;
  if (transfer->body.size() + bytes > kMaxAnswerBytes) {
    transfer->too_large = true;
    return 0;
  }
  transfer->body.append(data, bytes);
  return bytes;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* transfer = static_cast<Transfer*>(user);
  return (*transfer->cancelled && (*transfer->cancelled)->load()) ? 1 : 0;
}

TranscriptionFailure failure(TranscriptionFailureKind kind, std::string message) {
  return {kind, std::move(message)};
}

}  // namespace

std::expected<std::string, TranscriptionFailure> transcribe(const TranscriptionRequest& request) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl)
    return std::unexpected(failure(TranscriptionFailureKind::upstream,
                                   "The transcription request could not be started."));
  std::unique_ptr<curl_mime, decltype(&curl_mime_free)> form(curl_mime_init(curl.get()),
                                                             curl_mime_free);
  curl_mimepart* file = curl_mime_addpart(form.get());
  curl_mime_name(file, "file");
  curl_mime_data(file, request.audio.data(), request.audio.size());
  curl_mime_filename(file, request.filename.c_str());
  curl_mime_type(file, request.content_type.c_str());
  curl_mimepart* model = curl_mime_addpart(form.get());
  curl_mime_name(model, "model");
  curl_mime_data(model, request.model.c_str(), CURL_ZERO_TERMINATED);

  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Accept: application/json");
  // No 100-continue round trip: the recording is small and some servers never answer it.
  headers = curl_slist_append(headers, "Expect:");
  std::string authorization;
  if (request.api_key) {
    authorization = "Authorization: Bearer " + *request.api_key;
    headers = curl_slist_append(headers, authorization.c_str());
  }
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(headers,
                                                                          curl_slist_free_all);

  const std::string url = request.base_url + "/audio/transcriptions";
  Transfer transfer;
  transfer.cancelled = &request.cancelled;
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_MIMEPOST, form.get());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, header_list.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // The key must never follow a redirect to another host.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(request.connect_timeout.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));

  const CURLcode rc = curl_easy_perform(c);
  if (request.cancelled && request.cancelled->load()) {
    return std::unexpected(
        failure(TranscriptionFailureKind::cancelled, "The transcription was cancelled."));
  }
  if (rc == CURLE_OPERATION_TIMEDOUT) {
    return std::unexpected(failure(TranscriptionFailureKind::timeout,
                                   "The transcription service took too long to answer."));
  }
  if (rc != CURLE_OK || transfer.too_large) {
    return std::unexpected(failure(TranscriptionFailureKind::upstream,
                                   "The transcription service could not be reached."));
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status >= 300) {
    return std::unexpected(
        failure(TranscriptionFailureKind::upstream,
                "The transcription service answered HTTP " + std::to_string(status) + "."));
  }
  const auto answer = nlohmann::json::parse(transfer.body, nullptr, false);
  if (!answer.is_object() || !answer.contains("text") || !answer["text"].is_string()) {
    return std::unexpected(failure(TranscriptionFailureKind::upstream,
                                   "The transcription service gave an unreadable answer."));
  }
  return answer["text"].get<std::string>();
}

}  // namespace pelko::files

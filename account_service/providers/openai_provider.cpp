#include "providers/openai_provider.hpp"

#include <curl/curl.h>

#include <mutex>
#include <nlohmann/json.hpp>

#include "config/config.hpp"
#include "util/text.hpp"

namespace pelko::providers {

namespace {

using nlohmann::json;

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
  std::string body;
  std::size_t limit = 0;
  bool too_large = false;
  const CancelFlag* cancelled = nullptr;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const auto bytes = size * count;
  if (transfer->body.size() + bytes > transfer->limit) {
    transfer->too_large = true;
    return 0;  // stops the transfer
  }
  transfer->body.append(data, bytes);
  return bytes;
}

// Called often while the transfer runs, also while it waits for bytes.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* transfer = static_cast<Transfer*>(user);
  return (*transfer->cancelled && (*transfer->cancelled)->load()) ? 1 : 0;
}

std::string cut(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t at = limit;
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return text.substr(0, at) + "...";
}

// No connection came about: the name, the address or the secure handshake
// failed. Anything that breaks later is the provider failing, not unreachable.
bool never_connected(CURLcode rc) {
  return rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_COULDNT_RESOLVE_PROXY ||
         rc == CURLE_COULDNT_CONNECT || rc == CURLE_SSL_CONNECT_ERROR ||
         rc == CURLE_PEER_FAILED_VERIFICATION;
}

ProviderFailure failure(FailureKind kind, std::string message) {
  return {kind, std::move(message)};
}

bool names_quota(const json& body) {
  if (!body.is_object() || !body.contains("error") || !body["error"].is_object()) return false;
  const auto& error = body["error"];
  for (const char* field : {"code", "type"}) {
    if (error.contains(field) && error[field].is_string()) {
      const auto value = error[field].get<std::string>();
      if (value.find("quota") != std::string::npos) return true;
    }
  }
  return false;
}

std::string content_text(const json& content) {
  if (content.is_string()) return content.get<std::string>();
  std::string text;
  if (content.is_array()) {
    for (const auto& part : content) {
      // Parts of other shapes (images, refusals, odd types) carry no answer text.
      if (!part.is_object()) continue;
      const auto type = part.find("type");
      const auto part_text = part.find("text");
      if (type != part.end() && *type == "text" && part_text != part.end() &&
          part_text->is_string()) {
        text += part_text->get<std::string>();
      }
    }
  }
  return text;
}

}  // namespace

std::string upstream_message(const std::string& body, std::size_t limit) {
  const json parsed = json::parse(body, nullptr, false);
  if (!parsed.is_discarded() && parsed.is_object()) {
    const auto it = parsed.find("error");
    if (it != parsed.end()) {
      if (it->is_string()) return cut(text::trim(it->get<std::string>()), limit);
      if (it->is_object() && it->contains("message") && (*it)["message"].is_string()) {
        return cut(text::trim((*it)["message"].get<std::string>()), limit);
      }
    }
  }
  return cut(text::trim(body), limit);
}

OpenAiProvider::OpenAiProvider(OpenAiSettings settings) : settings_(std::move(settings)) {
  while (settings_.base_url.ends_with('/')) settings_.base_url.pop_back();
  init_curl_once();
}

CompletionResult OpenAiProvider::complete(const CompletionRequest& request,
                                          const CancelFlag& cancelled) {
  json messages = json::array();
  for (const auto& turn : request.messages)
    messages.push_back({{"role", turn.role}, {"content", turn.content}});
  const std::string payload = json{
      {"model", request.model.empty() ? settings_.model : request.model},
      {"messages", std::move(messages)},
      {"stream", false}}.dump(-1, ' ', false, json::error_handler_t::replace);

  CURL* curl = curl_easy_init();
  if (curl == nullptr)
    return std::unexpected(
        failure(FailureKind::upstream, "Cannot start the model provider request."));
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl, curl_easy_cleanup);

  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Content-Type: application/json");
  headers = curl_slist_append(headers, "Accept: application/json");
  std::string authorization;
  if (!settings_.api_key_env.empty()) {
    if (auto key = secret_from_env(settings_.api_key_env)) {
      authorization = "Authorization: Bearer " + *key;
      headers = curl_slist_append(headers, authorization.c_str());
    }
  }
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(headers,
                                                                          curl_slist_free_all);

  Transfer transfer;
  transfer.limit = settings_.max_answer_bytes;
  transfer.cancelled = &cancelled;
  const std::string url = settings_.base_url + "/chat/completions";
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, payload.c_str());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size()));
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(settings_.timeouts.connect.count()));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(settings_.timeouts.total.count()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "pelko-account-service");

  const CURLcode rc = curl_easy_perform(curl);
  // The key lives in this frame only; wipe the copy in the header text.
  std::fill(authorization.begin(), authorization.end(), '\0');

  if (rc == CURLE_ABORTED_BY_CALLBACK) {
    return std::unexpected(failure(FailureKind::cancelled, "Request cancelled."));
  }
  if (rc == CURLE_OPERATION_TIMEDOUT) {
    return std::unexpected(
        failure(FailureKind::timeout, "The model provider did not answer in time."));
  }
  if (rc == CURLE_WRITE_ERROR && transfer.too_large) {
    return std::unexpected(
        failure(FailureKind::upstream, "The model provider's answer is larger than " +
                                           std::to_string(transfer.limit) + " bytes."));
  }
  if (rc != CURLE_OK) {
    const bool unreachable = never_connected(rc);
    auto broken = failure(unreachable ? FailureKind::unreachable : FailureKind::upstream,
                          std::string(unreachable ? "Cannot reach the model provider: "
                                                  : "The model provider's answer broke off: ") +
                              curl_easy_strerror(rc) + ".");
    broken.provider_message = curl_easy_strerror(rc);
    return std::unexpected(std::move(broken));
  }
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  const json body = json::parse(transfer.body, nullptr, false);
  // The provider's own status and words travel apart from our sentence.
  const auto refused = [&](FailureKind kind, std::string text) {
    auto refusal = failure(kind, std::move(text));
    refusal.provider_status = static_cast<int>(status);
    refusal.provider_message = upstream_message(transfer.body);
    return std::unexpected(std::move(refusal));
  };
  if (status == 429 || (status >= 400 && names_quota(body))) {
    auto message = upstream_message(transfer.body);
    return refused(FailureKind::quota, "The model provider's quota or rate limit was reached" +
                                           (message.empty() ? std::string(".") : ": " + message) +
                                           " Try again later.");
  }
  if (status == 504 || status == 408) {
    return refused(FailureKind::timeout, "The model provider did not answer in time.");
  }
  if (status == 401 || status == 403) {
    return refused(FailureKind::key_refused,
                   "The model provider refused the API key (HTTP " + std::to_string(status) + ").");
  }
  if (status < 200 || status >= 300) {
    auto message = upstream_message(transfer.body);
    return refused(FailureKind::upstream,
                   "The model provider answered HTTP " + std::to_string(status) +
                       (message.empty() ? std::string(".") : ": " + message));
  }
  if (body.is_discarded() || !body.is_object()) {
    return std::unexpected(
        failure(FailureKind::upstream, "The model provider's answer is not valid JSON."));
  }
  Completion done;
  const auto choices = body.find("choices");
  if (choices != body.end() && choices->is_array()) {
    for (const auto& choice : *choices) {
      if (!choice.is_object() || !choice.contains("message") || !choice["message"].is_object())
        continue;
      const auto& message = choice["message"];
      if (!message.contains("content")) continue;
      done.text = content_text(message["content"]);
      if (!done.text.empty()) break;
    }
  }
  if (done.text.empty()) {
    return std::unexpected(
        failure(FailureKind::upstream, "The model provider's answer has no message content."));
  }
  if (const auto usage = body.find("usage"); usage != body.end() && usage->is_object()) {
    const auto count = [&](const char* name) -> std::int64_t {
      const auto it = usage->find(name);
      return it != usage->end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
    };
    done.prompt_tokens = count("prompt_tokens");
    done.completion_tokens = count("completion_tokens");
  }
  return done;
}

}  // namespace pelko::providers

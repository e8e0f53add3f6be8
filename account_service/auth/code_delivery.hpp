#pragma once
// Where second-factor codes go: the user's Telegram chat through the Bot API
// when a bot token is configured, and, for tests and offline use only, a
// code sink file that is off unless configured. Codes never go to the log.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "pelko/result.hpp"

namespace pelko {

class CodeDelivery {
 public:
  virtual ~CodeDelivery() = default;
  // `chat_id` is the Telegram chat linked to the account.
  virtual Status deliver(const std::string& chat_id, const std::string& email,
                         const std::string& code, std::int64_t ttl_seconds) = 0;
};

// POST {api_base}/bot{token}/sendMessage. Errors never carry the address,
// which holds the token.
class TelegramBotDelivery final : public CodeDelivery {
 public:
  TelegramBotDelivery(std::string api_base, std::string bot_token)
      : api_base_(std::move(api_base)), bot_token_(std::move(bot_token)) {}
  Status deliver(const std::string& chat_id, const std::string& email, const std::string& code,
                 std::int64_t ttl_seconds) override;

 private:
  std::string api_base_;
  std::string bot_token_;
};

// Appends "<email> <code>" lines to a file kept at mode 0600.
class CodeSinkDelivery final : public CodeDelivery {
 public:
  explicit CodeSinkDelivery(std::filesystem::path file) : file_(std::move(file)) {}
  Status deliver(const std::string& chat_id, const std::string& email, const std::string& code,
                 std::int64_t ttl_seconds) override;

 private:
  std::filesystem::path file_;
};

// Every configured channel is tried; delivery succeeds when one succeeds.
class AnyCodeDelivery final : public CodeDelivery {
 public:
  void add(std::unique_ptr<CodeDelivery> channel) { channels_.push_back(std::move(channel)); }
  bool empty() const { return channels_.empty(); }
  Status deliver(const std::string& chat_id, const std::string& email, const std::string& code,
                 std::int64_t ttl_seconds) override;

 private:
  std::vector<std::unique_ptr<CodeDelivery>> channels_;
};

// Appends `text` to `file`, creating it 0600 and refusing a symbolic link.
Status append_private_file(const std::filesystem::path& file, const std::string& text);

}  // namespace pelko

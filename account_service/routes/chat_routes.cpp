#include "routes/chat_routes.hpp"

#include <stdexcept>

#include "conversation/sqlite_conversation_store.hpp"

namespace pelko {

namespace {

// Each running answer holds a thread for as long as the provider writes (a
// minute for a long answer), so the pool is sized for a team's concurrent
// streams rather than for the cores: a smaller pool makes later users wait
// for whole answers before theirs start.
constexpr int kUpstreamThreads = 128;

chat::CreditLimits limits_of(const Config& config) {
  chat::CreditLimits limits;
  limits.daily = config.daily_credits;
  limits.period = config.monthly_credits;
  return limits;
}

}  // namespace

ChatServices::ChatServices(ServiceContext& context, std::unique_ptr<chat::ConversationStore> store)
    : ctx(context),
      chats(std::move(store)),
      ledger(*chats, context.store, limits_of(context.config)),
      timeouts{std::chrono::milliseconds(context.config.provider_connect_timeout_ms),
               std::chrono::milliseconds(context.config.provider_timeout_ms)},
      upstream(kUpstreamThreads) {}

ChatServices::~ChatServices() {
  {
    std::lock_guard lock(running_mutex_);
    for (const auto& flag : running_) flag->store(true);
  }
  upstream.stop();
}

providers::CancelFlag ChatServices::track(providers::CancelFlag flag) {
  std::lock_guard lock(running_mutex_);
  running_.insert(flag);
  return flag;
}

void ChatServices::untrack(const providers::CancelFlag& flag) {
  std::lock_guard lock(running_mutex_);
  running_.erase(flag);
}

namespace errors {
ApiError quota(std::string message) {
  return {429, "quota", "insufficient_quota", std::move(message)};
}
}  // namespace errors

void register_chat_routes(Router& router, ServiceContext& ctx) {
  auto store = chat::SqliteConversationStore::open(ctx.config.database.string());
  if (!store) throw std::runtime_error("chat-message store: " + store.error());
  auto uploads = FilesStore::open(ctx.config.database.string());
  if (!uploads) throw std::runtime_error("attachment store: " + uploads.error());
  auto services = std::make_shared<ChatServices>(ctx, std::move(*store));
  services->uploads = std::move(*uploads);
  register_chat_message_routes(router, services);
  register_completion_routes(router, services);
}

}  // namespace pelko

#pragma once
// Completions and the chat-message store: what both route groups share.
#include <atomic>
#include <memory>
#include <mutex>
#include <set>

#include "conversation/conversation_store.hpp"
#include "conversation/credits_ledger.hpp"
#include "conversation/inflight_requests.hpp"
#include "http/errors.hpp"
#include "http/json_body.hpp"
#include "http/worker_pool.hpp"
#include "providers/provider.hpp"
#include "routes/context.hpp"
#include "store/files_store.hpp"

namespace pelko {

struct ChatServices {
  ChatServices(ServiceContext& ctx, std::unique_ptr<chat::ConversationStore> chats);
  // Cancels the upstream calls still running, then waits for them.
  ~ChatServices();

  ServiceContext ctx;
  std::unique_ptr<chat::ConversationStore> chats;
  std::unique_ptr<FilesStore> uploads;  // the attachments a question may name
  chat::CreditsLedger ledger;
  chat::InflightRequests inflight;
  providers::Timeouts timeouts;

  // Upstream calls block for as long as a model thinks; they run here so
  // the request workers stay free.
  http::WorkerPool upstream;

  providers::CancelFlag track(providers::CancelFlag flag);
  void untrack(const providers::CancelFlag& flag);

 private:
  std::mutex running_mutex_;
  std::set<providers::CancelFlag> running_;
};

// Opens the chat-message store on the service's database and registers
// every route of this area.
void register_chat_routes(Router& router, ServiceContext& ctx);
void register_chat_message_routes(Router& router, std::shared_ptr<ChatServices> services);
void register_completion_routes(Router& router, std::shared_ptr<ChatServices> services);

namespace errors {
// The quota form the client recognises (429, code "quota").
ApiError quota(std::string message);
}  // namespace errors

}  // namespace pelko

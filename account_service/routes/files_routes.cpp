/*
 * Builds the services shared by the upload, transcription and feedback routes, and registers those
 * routes. The uploads folder and both stores, which use the same database path, are opened first;
 * any failure throws before a route is added. One shared object then goes to all three groups, so
 * they work with the same stores, mail setup and thread pool.
 */
#include "routes/files_routes.hpp"

#include <stdexcept>

#include "config/config.hpp"
#include "conversation/sqlite_conversation_store.hpp"
#include "store/private_files.hpp"

namespace pelko {

namespace {

constexpr int kUpstreamThreads = 8;

}  // namespace

FilesServices::FilesServices(ServiceContext& context, std::unique_ptr<FilesStore> files_store,
                             std::unique_ptr<chat::ConversationStore> chat_store)
    : ctx(context),
      files(std::move(files_store)),
      chats(std::move(chat_store)),
      upstream(kUpstreamThreads) {
  const Config& config = context.config;
  mail.command = config.mail_command;
  mail.from = config.mail_from;
  mail.outbox = config.data_dir / "outbox.mbox";
  transcription_key = secret_from_env(config.transcription_api_key_env);
}

// A destructor body runs before the members are destroyed, so the pool is stopped while the stores
// still exist.
FilesServices::~FilesServices() { upstream.stop(); }

std::string FilesServices::public_base(const http::Request& req) const {
  // The qualifier is needed: a bare public_base would find this member instead of the free
  // function.
  return pelko::public_base(ctx, req);
}

void register_file_routes(Router& router, ServiceContext& ctx) {
  if (auto dir = make_private_dir(ctx.config.uploads_dir, {}); !dir) {
    throw std::runtime_error("uploads folder: " + dir.error());
  }
  auto files = FilesStore::open(ctx.config.database.string());
  if (!files) throw std::runtime_error("files store: " + files.error());
  auto chats = chat::SqliteConversationStore::open(ctx.config.database.string());
  if (!chats) throw std::runtime_error("chat-message store: " + chats.error());
  auto services = std::make_shared<FilesServices>(ctx, std::move(*files), std::move(*chats));
  register_upload_routes(router, services);
  register_transcription_routes(router, services);
  register_feedback_routes(router, services);
}

}  // namespace pelko

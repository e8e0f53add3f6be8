#include "routes/files_routes.hpp"

#include <stdexcept>

#include "config/config.hpp"
#include "conversation/sqlite_conversation_store.hpp"
#include "store/private_files.hpp"

namespace pelko {

namespace {

constexpr int kUpstreamThreads = 8;

bool plain_host(std::string_view host) {
  if (host.empty() || host.size() > 255) return false;
  for (char c : host) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
    if (!ok) return false;
  }
  return true;
}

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

FilesServices::~FilesServices() { upstream.stop(); }

std::string FilesServices::public_base(const http::Request& req) const {
  if (!ctx.config.public_base_url.empty()) return ctx.config.public_base_url;
  const auto host = req.get_header("Host");
  if (plain_host(host)) return "http://" + host;
  const auto& name = ctx.config.host;
  return "http://" + (name.find(':') != std::string::npos ? "[" + name + "]" : name) + ":" +
         std::to_string(ctx.config.port);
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

#pragma once
// Attachments, voice transcription, feedback and invitations: the state
// these routes share.
#include <memory>
#include <optional>
#include <string>

#include "auth/mail.hpp"
#include "conversation/conversation_store.hpp"
#include "http/errors.hpp"
#include "http/json_body.hpp"
#include "http/worker_pool.hpp"
#include "routes/context.hpp"
#include "store/files_store.hpp"

namespace pelko {

struct FilesServices {
  FilesServices(ServiceContext& ctx, std::unique_ptr<FilesStore> files,
                std::unique_ptr<chat::ConversationStore> chats);
  ~FilesServices();

  ServiceContext ctx;
  std::unique_ptr<FilesStore> files;
  std::unique_ptr<chat::ConversationStore> chats;  // support threads
  MailSettings mail;
  std::optional<std::string> transcription_key;
  // Transcriptions wait on an upstream service; they run here so the
  // request workers stay free.
  http::WorkerPool upstream;

  // The address attachments are served from, as the client can reach it.
  std::string public_base(const http::Request& req) const;
};

// Opens the stores on the service's database and registers every route of
// this area.
void register_file_routes(Router& router, ServiceContext& ctx);
void register_upload_routes(Router& router, std::shared_ptr<FilesServices> services);
void register_transcription_routes(Router& router, std::shared_ptr<FilesServices> services);
void register_feedback_routes(Router& router, std::shared_ptr<FilesServices> services);

}  // namespace pelko

#pragma once
// The files a user sends with a question, as the model reads them. Each
// attachment address must name one of the user's own uploads on this
// service: the bytes come from the upload store, never from the address.
// Text and PDF files become text within one budget per request; images
// become image parts sized to the provider, or a note for a model that
// cannot see them.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "http/json_body.hpp"
#include "providers/provider.hpp"

namespace pelko {
class FilesStore;
}

namespace pelko::chat {

// All inlined file text of one request together, in characters.
inline constexpr std::size_t kAttachmentTextBudget = 100'000;
// Images sent per request; older ones beyond this are named, not shown.
inline constexpr std::size_t kMaxImagesPerRequest = 8;

// One attachment part of a request: the message it belongs to, its address,
// and the name the client gave it.
struct AttachmentRef {
  std::size_t turn = 0;
  std::string url;
  std::string name;
};

// An attachment read from the upload store.
struct ReadAttachment {
  std::size_t turn = 0;
  bool image = false;
  std::string name;
  std::string content_type;
  std::int64_t size = 0;
  std::string text;        // text and PDF files: the block the model reads
  std::string first_line;  // text and PDF files
  std::string bytes;       // images: as stored
};

struct UploadSource {
  FilesStore& store;
  std::filesystem::path dir;
  std::int64_t owner_id = 0;
  std::string public_base;  // this service's address, as in the upload records
};

// Every attachment resolved and read, text within kAttachmentTextBudget with
// the newest message served first. A 4xx in the error form names the first
// file that is not the user's upload or cannot be read.
ApiResult<std::vector<ReadAttachment>> read_attachments(const std::vector<AttachmentRef>& refs,
                                                        const UploadSource& source);

struct ModelEyes {
  bool vision = true;
  int max_image_side = 0;  // 0: files::kDefaultMaxImageSide
};

// Puts the attachments into `turns`. The result holds the notices for the
// user (one when images were left out because the model cannot see them).
ApiResult<std::vector<std::string>> attach_to_turns(std::vector<providers::ChatTurn>& turns,
                                                    const std::vector<ReadAttachment>& read,
                                                    const ModelEyes& eyes,
                                                    const std::string& agent_name);

}  // namespace pelko::chat

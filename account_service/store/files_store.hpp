#pragma once
// Attachment records, feedback and invitations on the service's SQLite
// file, through a connection of their own (WAL lets it work beside the
// other stores'). Attachment bytes live in the uploads folder under the
// record's random id; the record says who may read them.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "pelko/result.hpp"
#include "store/sqlite.hpp"

namespace pelko {

struct AttachmentRecord {
  std::string id;  // random, URL-safe; also the file name in the uploads folder
  std::int64_t owner_id = 0;
  std::optional<std::int64_t> organization_id;
  std::string name;  // for display and downloads only
  std::string content_type;
  std::int64_t size = 0;
  std::int64_t created_at = 0;  // Unix seconds
};

struct FeedbackRecord {
  std::int64_t id = 0;
  std::int64_t user_id = 0;
  std::string user_email;
  std::string user_name;
  std::optional<std::int64_t> organization_id;
  std::string text;
  std::optional<std::string> language;
  std::optional<std::string> page_url;
  std::optional<std::string> source;
  std::optional<std::int64_t> conversation_id;  // the user's support conversation
  std::int64_t created_at = 0;
  std::optional<std::int64_t> replied_at;
};

struct InvitationRecord {
  std::int64_t id = 0;
  std::int64_t project_id = 0;
  std::int64_t inviter_id = 0;
  std::string email;
  std::int64_t created_at = 0;
};

class FilesStore {
 public:
  static Result<std::unique_ptr<FilesStore>> open(const std::string& path);

  Status add_attachment(const AttachmentRecord& record);
  // The owner's record; another owner's id answers nothing, like a missing one.
  Result<std::optional<AttachmentRecord>> find_attachment(std::int64_t owner_id,
                                                          const std::string& id);
  Status delete_attachment(const std::string& id);

  Result<FeedbackRecord> add_feedback(const FeedbackRecord& record);
  Status set_feedback_conversation(std::int64_t feedback_id, std::int64_t conversation_id);
  Result<std::optional<FeedbackRecord>> find_feedback(std::int64_t id);
  // Newest first; `unanswered_only` leaves out the ones replied to.
  Result<std::vector<FeedbackRecord>> list_feedback(bool unanswered_only);
  Status mark_feedback_replied(std::int64_t id, std::int64_t when);

  Result<InvitationRecord> add_invitation(const InvitationRecord& record);
  Result<std::int64_t> invitations_since(std::int64_t inviter_id, std::int64_t since);

 private:
  explicit FilesStore(sqlite::Database db) : db_(std::move(db)) {}
  Result<std::vector<FeedbackRecord>> query_feedback(std::string_view where,
                                                     const std::vector<sqlite::Value>& values);

  std::mutex mutex_;
  sqlite::Database db_;
};

}  // namespace pelko

// Attachments: multipart upload with type and size checks, stored under a
// random id in the private uploads folder, and served back to their owner
// only. The client's file name is kept for display, never used as a path.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>

#include "auth/crypto.hpp"
#include "files/content_check.hpp"
#include "files/multipart.hpp"
#include "files/upload_address.hpp"
#include "routes/files_routes.hpp"
#include "store/time.hpp"

namespace pelko {

namespace {

using nlohmann::json;
using Services = std::shared_ptr<FilesServices>;

constexpr std::size_t kIdBytes = 18;  // 24 base64url characters
using files::kAttachmentPath;

namespace refusals {

ApiError not_multipart() {
  return {415, "unsupported_media_type", "invalid_request_error",
          "Send the file as multipart/form-data."};
}
ApiError malformed_form() { return errors::invalid_request("The multipart form is malformed."); }
ApiError missing_file() {
  return errors::invalid_request("Form field \"file\" with a file is required.");
}
ApiError empty_file() { return errors::invalid_request("The file is empty."); }
ApiError type_not_allowed(const std::string& type) {
  return {415, "unsupported_file_type", "invalid_request_error",
          "Files of type " + type + " cannot be attached."};
}
ApiError content_mismatch(const std::string& type) {
  return {415, "content_mismatch", "invalid_request_error",
          "The file's content does not match its type (" + type + ")."};
}

}  // namespace refusals

// O_EXCL and O_NOFOLLOW: the new file is ours alone, never a link planted in the folder.
Status write_private_file(const std::filesystem::path& path, std::string_view data) {
  // Creation fails if the name already exists, so a repeated id can't overwrite an earlier upload.
  // Mode 0600 limits access to the service's own account, and O_CLOEXEC keeps the descriptor out
  // of programs the process starts.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail("cannot create " + path.string() + ": " + std::strerror(errno));
  std::size_t written = 0;
  // One write may take only part of the data, so the loop continues from what was accepted. With
  // 10000 bytes and a first write of 4096, the next starts at offset 4096 with 5904 left. Empty
  // data skips the loop and leaves an empty file.
  while (written < data.size()) {
    const auto n = ::write(fd, data.data() + written, data.size() - written);
    // A signal interrupted the call before anything was written, so the same range is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The reason is copied before the cleanup, because close and unlink may overwrite errno.
      const std::string reason = std::strerror(errno);
      ::close(fd);
      ::unlink(path.c_str());
      return fail("cannot write " + path.string() + ": " + reason);
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    ::unlink(path.c_str());
    return fail("cannot finish " + path.string());
  }
  return {};
}

// Loads the whole file into memory, so the cost of a download grows with the size of the
// attachment. Binary mode keeps the bytes unchanged.
Result<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("cannot read " + path.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Families other than image and audio share the general kind, so a newly added family is reported
// as a file until it gets a case here.
std::string kind_of(files::Family family) {
  switch (family) {
    case files::Family::image:
      return "image";
    case files::Family::audio:
      return "audio";
    default:
      return "file";
  }
}

// The family is passed separately because the record keeps only the content type. A record without
// an organization gives an explicit null, so the key is present either way.
json attachment_json(const AttachmentRecord& r, const std::string& base, files::Family family) {
  return {{"id", r.id},
          {"url", base + std::string(kAttachmentPath) + r.id},
          {"name", r.name},
          {"size", r.size},
          {"kind", kind_of(family)},
          {"contentType", r.content_type},
          {"organizationId", r.organization_id ? json(*r.organization_id) : json(nullptr)},
          {"createdAt", iso_utc(r.created_at)}};
}

// The organization of the query, when given, must be one of the user's.
ApiResult<std::optional<std::int64_t>> optional_project(FilesServices& s, const http::Request& req,
                                                        const User& user) {
  // A missing parameter and an empty one both mean no organization, which is a success and not an
  // error.
  const auto text = req.query_param("organizationId");
  if (!text || text->empty()) return std::optional<std::int64_t>{};
  std::int64_t id = 0;
  const auto* end = text->data() + text->size();
  auto [ptr, ec] = std::from_chars(text->data(), end, id);
  // The whole text must be one number above zero. "12a" parses as 12 but stops before the end,
  // "-3" parses but is not positive, and a value too large for 64 bits sets the error code; all
  // three are refused.
  if (ec != std::errc() || ptr != end || id <= 0) {
    return std::unexpected(
        errors::invalid_request("Query field \"organizationId\" must be a positive integer."));
  }
  // Membership is checked before the id is returned, so callers can store it without asking again.
  if (auto member = require_member(s.ctx, id, user.id); !member)
    return std::unexpected(member.error());
  return std::optional<std::int64_t>{id};
}

// Everything that can refuse the request comes before the first change on disk. The file is then
// written before its database row, so a row is added only once its content is in place.
void post_attachment(FilesServices& s, const http::Request& req, http::Response& res,
                     const User& user) {
  auto project = optional_project(s, req, user);
  if (!project) return send_error(res, project.error());
  const auto boundary = files::form_boundary(req.get_header("Content-Type"));
  if (!boundary) return send_error(res, refusals::not_multipart());
  auto parts = files::parse_form(req.body, *boundary);
  if (!parts) return send_error(res, refusals::malformed_form());
  const auto* file = files::find_part(*parts, "file");
  // A part named "file" without a file name is an ordinary form field, and counts as no file.
  if (file == nullptr || !file->filename) return send_error(res, refusals::missing_file());
  // The limit applies to the file part alone, not to the form around it, and a file of exactly the
  // limit is accepted.
  if (file->data.size() > s.ctx.config.max_upload_bytes) {
    return send_error(res, errors::payload_too_large(s.ctx.config.max_upload_bytes));
  }
  if (file->data.empty()) return send_error(res, refusals::empty_file());
  const auto checked =
      files::check_content(file->content_type, file->data, s.ctx.config.upload_content_types);
  // No type means refusal. The stated reason separates a type that isn't allowed from content that
  // contradicts its declared type; both answers name the declared type.
  if (!checked.type) {
    return send_error(res, checked.refusal == files::Refusal::type_not_allowed
                               ? refusals::type_not_allowed(checked.declared)
                               : refusals::content_mismatch(checked.declared));
  }

  AttachmentRecord record;
  // The random id serves as both the database key and the file name, which is how a download finds
  // the file from the record's id.
  record.id = random_token(kIdBytes);
  record.owner_id = user.id;
  record.organization_id = *project;
  record.name = files::display_name(*file->filename);
  record.content_type = checked.type->content_type;
  record.size = static_cast<std::int64_t>(file->data.size());
  record.created_at = unix_now();
  const auto path = s.ctx.config.uploads_dir / record.id;
  if (auto written = write_private_file(path, file->data); !written)
    return internal_error(s.ctx, res, written.error());
  if (auto stored = s.files->add_attachment(record); !stored) {
    ::unlink(path.c_str());
    // The file was removed just before this, so a failed insert leaves no content behind without a
    // record.
    return internal_error(s.ctx, res, stored.error());
  }
  send_json(res, attachment_json(record, s.public_base(req), checked.type->family), 201);
}

void get_attachment(FilesServices& s, const http::Request& req, http::Response& res,
                    const User& user) {
  const auto id = req.path_param("attachmentId");
  // The id comes from the URL and is later joined to the uploads folder, so its form must be
  // checked before any path is built from it.
  if (!files::valid_upload_id(id)) return send_error(res, errors::not_found());
  // The lookup takes the user's id as well, so another user's attachment gets the same 404 as one
  // that doesn't exist.
  auto record = s.files->find_attachment(user.id, id);
  if (!record) return internal_error(s.ctx, res, record.error());
  if (!*record) return send_error(res, errors::not_found());
  auto bytes = read_file(s.ctx.config.uploads_dir / id);
  // A record whose file can't be opened is logged for the operator, while the client sees a plain
  // 404.
  if (!bytes) {
    s.ctx.log("attachment " + id + " has a record but no readable file");
    return send_error(res, errors::not_found());
  }
  const bool image = (*record)->content_type.starts_with("image/");
  res.set_content(std::move(*bytes), (*record)->content_type);
  // Browsers must keep to the stored content type and not guess another from the bytes.
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Content-Disposition", files::content_disposition((*record)->name, image));
  // Even if a browser opens it as a page, it runs nothing and loads nothing.
  res.set_header("Content-Security-Policy", "default-src 'none'; sandbox");
  // Shared caches may not store the answer. The browser may keep a copy but has to check with the
  // service before using it again.
  res.set_header("Cache-Control", "private, no-cache");
}

}  // namespace

void register_upload_routes(Router& router, Services services) {
  auto& ctx = services->ctx;
  // Adapts a handler that takes services, request, response and user to the form signed_in
  // expects. The context reference points into the services object, which the captured shared
  // pointer keeps alive.
  auto user_route = [&ctx, services](auto handler) {
    return signed_in(
        ctx, [services, handler](const http::Request& req, http::Response& res, const User& user) {
          handler(*services, req, res, user);
        });
  };
  router.post("/api/pelko-api/attachments", user_route(post_attachment), {http::BodyClass::upload});
  router.get("/api/pelko-api/attachments/{attachmentId}", user_route(get_attachment));
}

}  // namespace pelko

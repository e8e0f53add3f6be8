/*
 * Turns references to uploaded files into content a model can take, in two steps. The first
 * resolves each reference to a stored upload of the owner and reads it, with text and PDFs sharing
 * one character budget and images keeping their raw bytes. The second hangs the results on the
 * chat turns they belong to, scaling images for the model or putting a short note in their place.
 * A file that cannot be used fails the whole call with an error naming it, while a spent budget or
 * a model without vision only changes what the model is told.
 */
#include "conversation/attachments.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <numeric>

#include "files/image_fit.hpp"
#include "files/pdf_text.hpp"
#include "files/readable_text.hpp"
#include "files/upload_address.hpp"
#include "store/files_store.hpp"
#include "util/text.hpp"

namespace pelko::chat {

namespace {

constexpr std::string_view kInvalid = "invalid_request_error";

std::string quoted(const std::string& name) { return "\xE2\x80\x9C" + name + "\xE2\x80\x9D"; }

namespace refusals {

ApiError foreign(const std::string& name) {
  return {400, "foreign_attachment", std::string(kInvalid),
          "The attachment " + quoted(name) +
              " is not a file uploaded to this service; attach the file again and resend the "
              "message."};
}
// Answers both an id with no record for this owner and a record whose bytes cannot be opened, so
// the user gets the same advice in either case.
ApiError missing(const std::string& name) {
  return {400, "attachment_not_found", std::string(kInvalid),
          "The attachment " + quoted(name) +
              " is not among your uploads; attach the file again and resend the message."};
}
ApiError unsupported(const std::string& name, const std::string& type) {
  return {415, "unsupported_attachment", std::string(kInvalid),
          "The file " + quoted(name) + " (" + type +
              ") is not something a model can read; attach text, a PDF or an image instead."};
}
ApiError unreadable(std::string message) {
  return {422, "attachment_unreadable", std::string(kInvalid), std::move(message)};
}
ApiError locked_pdf(const std::string& name) {
  return unreadable("The PDF " + quoted(name) +
                    " is protected by a password, so its text cannot be read; attach an "
                    "unprotected copy or paste the text.");
}
ApiError broken_pdf(const std::string& name) {
  return unreadable("The PDF " + quoted(name) +
                    " is damaged or not a PDF, so its text cannot be read; attach a fresh copy "
                    "or paste the text.");
}
ApiError not_utf8(const std::string& name) {
  return unreadable("The file " + quoted(name) +
                    " is not readable text; save it as UTF-8 text and attach it again.");
}
ApiError bad_image(const std::string& name, files::ImageProblem problem) {
  if (problem == files::ImageProblem::too_many_pixels) {
    return unreadable("The image " + quoted(name) +
                      " has more than 100 million pixels; scale it down and attach it again.");
  }
  return unreadable("The image " + quoted(name) +
                    " cannot be decoded; save it as PNG or JPEG and attach it again.");
}

}  // namespace refusals

// Only a failed open gives nullopt; an empty file comes back as an empty string.
std::optional<std::string> read_stored(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string media_type(const std::string& content_type) {
  // Without a ';' find() gives npos and substr() keeps the whole string. "Text/Plain;
  // charset=utf-8" becomes "text/plain", which the comparisons below rely on.
  return text::lower(text::trim(content_type.substr(0, content_type.find(';'))));
}

// A file's text cut to what is left of the budget, as a fenced block under
// its name.
std::string text_block(const ReadAttachment& file, std::string_view text, std::string_view origin,
                       std::size_t& budget_left) {
  std::string block = "Attached file: " + file.name + std::string(origin) + "\n";
  const auto chars = files::char_count(text);
  // With nothing left, the model still learns the file's name and why its text is absent.
  if (budget_left == 0) {
    return block + "[\xE2\x80\xA6 left out: the files attached to this request already fill the " +
           std::to_string(kAttachmentTextBudget) + "-character budget for attached files.]";
  }
  if (chars <= budget_left) {
    budget_left -= chars;
    return block + files::fenced(text);
  }
  // The budget counts characters but substr() needs bytes, hence the conversion. With 100
  // characters left, a file of 250 keeps its first 100 and sets the budget to 0, so later files
  // get only the note above.
  const auto kept = text.substr(0, files::prefix_bytes(text, budget_left));
  budget_left = 0;
  return block + files::fenced(kept) + "\n[\xE2\x80\xA6 cut: the file is longer than the " +
         std::to_string(files::char_count(kept)) + " characters left of the " +
         std::to_string(kAttachmentTextBudget) + "-character budget for attached files.]";
}

ApiResult<ReadAttachment> read_one(const AttachmentRef& ref, const UploadSource& source,
                                   std::size_t& budget_left) {
  // The name sent with the reference serves only for errors raised before the record is found;
  // from then on the stored name is used.
  const auto shown = ref.name.empty() ? std::string("attachment") : ref.name;
  const auto id = files::upload_id_of(ref.url, source.public_base);
  if (!id) return std::unexpected(refusals::foreign(shown));
  auto record = source.store.find_attachment(source.owner_id, *id);
  // The lookup has two layers: a failed outer result is a store error, while an empty inner one
  // means that this owner has no such upload.
  if (!record) return std::unexpected(errors::internal());
  if (!*record) return std::unexpected(refusals::missing(shown));
  auto bytes = read_stored(source.dir / *id);
  if (!bytes) return std::unexpected(refusals::missing(shown));

  ReadAttachment file;
  file.turn = ref.turn;
  file.name = (*record)->name;
  file.content_type = (*record)->content_type;
  file.size = (*record)->size;
  // The normalized type picks the branch; file.content_type keeps its parameters because the text
  // decoding below is given the full value.
  const auto type = media_type(file.content_type);
  if (type.starts_with("image/")) {
    // Checks the dimensions now, so a bad image is refused before any turn is touched. Images take
    // nothing from the text budget.
    if (auto size = files::image_size(*bytes); !size)
      return std::unexpected(refusals::bad_image(file.name, size.error()));
    file.image = true;
    file.bytes = std::move(*bytes);
    return file;
  }
  // Pages are read only while the budget could still use them; bytes are
  // counted, at least one per character.
  if (type == "application/pdf") {
    // A UTF-8 character takes at most 4 bytes, so this limit covers the whole budget plus one
    // character. With 10 characters left the limit is 44 bytes, which hold at least 11 characters:
    // enough for text_block to see that the text is too long and say that it was cut.
    auto pdf = files::pdf_text(*bytes, budget_left * 4 + 4);
    if (!pdf) {
      return std::unexpected(pdf.error() == files::PdfProblem::locked
                                 ? refusals::locked_pdf(file.name)
                                 : refusals::broken_pdf(file.name));
    }
    const auto pages = std::to_string(pdf->pages) + (pdf->pages == 1 ? " page" : " pages");
    // A PDF without text is not an error: the model gets a note, and the budget stays as it was.
    if (text::trim(pdf->text).empty()) {
      file.text = "Attached file: " + file.name + " (a PDF of " + pages +
                  ")\n[The PDF holds no text; its pages may be scanned images.]";
      return file;
    }
    // Taken from the extracted text before the budget cuts it, so it is filled even when the block
    // holds only the left-out note.
    file.first_line = files::first_line(pdf->text);
    file.text = text_block(file, pdf->text, " (text of a PDF of " + pages + ")", budget_left);
    return file;
  }
  if (!files::text_like(file.content_type, file.name))
    return std::unexpected(refusals::unsupported(file.name, type));
  auto text = files::utf8_text(*bytes, file.content_type);
  if (!text) return std::unexpected(refusals::not_utf8(file.name));
  file.first_line = files::first_line(*text);
  file.text = text_block(file, *text, "", budget_left);
  return file;
}

}  // namespace

ApiResult<std::vector<ReadAttachment>> read_attachments(const std::vector<AttachmentRef>& refs,
                                                        const UploadSource& source) {
  // The newest message's files come first to the budget; within a message,
  // its files in order.
  std::vector<std::size_t> order(refs.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // The sort must be stable to keep the order within a message. References with turns 0, 2, 2, 1
  // are read in the index order 1, 2, 3, 0.
  std::ranges::stable_sort(
      order, [&](std::size_t a, std::size_t b) { return refs[a].turn > refs[b].turn; });
  std::vector<ReadAttachment> read(refs.size());
  std::size_t budget_left = kAttachmentTextBudget;
  for (const auto i : order) {
    auto file = read_one(refs[i], source, budget_left);
    if (!file) return std::unexpected(file.error());
    // Stored under the original index, so the result lines up with `refs` although the files were
    // read in another order.
    read[i] = std::move(*file);
  }
  return read;
}

ApiResult<std::vector<std::string>> attach_to_turns(std::vector<providers::ChatTurn>& turns,
                                                    const std::vector<ReadAttachment>& read,
                                                    const ModelEyes& eyes,
                                                    const std::string& agent_name) {
  // Zero or a negative side length means that the model sets no limit of its own.
  const int max_side = eyes.max_image_side > 0 ? eyes.max_image_side : files::kDefaultMaxImageSide;
  const auto images = static_cast<std::size_t>(
      std::ranges::count_if(read, [](const ReadAttachment& a) { return a.image; }));
  // Counts the images handled so far, so `images - image_index` is the number still to come,
  // including the current one. An image is shown only when that number is within
  // kMaxImagesPerRequest, which favors the last ones in `read`: if the limit were 3, five images
  // would give 5 and 4 for the first two, which become notes, and 3, 2 and 1 for the rest, which
  // are shown.
  std::size_t image_index = 0;
  std::vector<std::string> unseen;
  for (const auto& file : read) {
    // Skips a file whose turn is not in the list, as indexing `turns` with it would run past the
    // end.
    if (file.turn >= turns.size()) continue;
    providers::AttachedFile part{file.name, file.content_type, file.size};
    part.first_line = file.first_line;
    if (!file.image) {
      part.text = file.text;
    } else if (!eyes.vision) {
      part.text = "[The user attached an image, " + file.name + ", that this model cannot see.]";
      unseen.push_back(file.name);
    } else if (images - image_index++ > kMaxImagesPerRequest) {
      part.text = "[An earlier image, " + file.name + ", is not shown again.]";
    } else {
      auto fitted = files::fit_image(file.bytes, media_type(file.content_type), max_side);
      // Fitting can still fail for an image that passed the earlier size check, and that ends the
      // call. Parts added to `turns` before that stay there.
      if (!fitted) return std::unexpected(refusals::bad_image(file.name, fitted.error()));
      part.image_url = files::data_url(fitted->content_type, fitted->bytes);
    }
    turns[file.turn].attachments.push_back(std::move(part));
  }
  std::vector<std::string> notices;
  // All unseen images share one notice for the user, with the names joined as "a.png, b.png"; the
  // model itself was told by the text put in each image's place.
  if (!unseen.empty()) {
    std::string names;
    for (const auto& name : unseen) names += (names.empty() ? "" : ", ") + name;
    notices.push_back(agent_name + " cannot see images, so it answered without seeing " + names +
                      ".");
  }
  return notices;
}

}  // namespace pelko::chat

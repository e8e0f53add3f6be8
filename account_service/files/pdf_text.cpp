/*
 * Opens a PDF held in memory with poppler and joins the text of its pages, in page order, into one
 * string. A file that cannot be opened or is locked ends in an error before any page is read.
 */
#include "files/pdf_text.hpp"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <memory>
#include <mutex>

namespace pelko::files {

namespace {

// Poppler reports every oddity of a damaged file on standard error; the
// caller's answer says all the user needs.
void quiet(const std::string&, void*) {}

}  // namespace

std::expected<PdfText, PdfProblem> pdf_text(std::string_view bytes, std::size_t enough_bytes) {
  static std::once_flag silenced;
  std::call_once(silenced, [] { poppler::set_debug_error_function(quiet, nullptr); });
  std::unique_ptr<poppler::document> doc(
      poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
  if (!doc) return std::unexpected(PdfProblem::unreadable);
  if (doc->is_locked()) return std::unexpected(PdfProblem::locked);
  PdfText out;
  out.pages = doc->pages();
  // The size is checked between pages, so the page that crosses the limit is kept whole, and the
  // page count stays the document's total even when reading stops early.
  for (int i = 0; i < out.pages && out.text.size() <= enough_bytes; ++i) {
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    if (!page) continue;
    const auto utf8 = page->text().to_utf8();
    std::string text(utf8.begin(), utf8.end());
    if (text.empty()) continue;
    if (!out.text.empty()) out.text += "\n\n";
    out.text += text;
  }
  return out;
}

}  // namespace pelko::files

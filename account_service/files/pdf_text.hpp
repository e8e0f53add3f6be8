#pragma once
// The text of a PDF, read with poppler, so that a text model can read it.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace pelko::files {

enum class PdfProblem {
  locked,      // encrypted with a password we do not have
  unreadable,  // not a PDF poppler can open
};

struct PdfText {
  std::string text;  // UTF-8, pages apart by a blank line
  int pages = 0;
};

// Pages are read until the text holds more than `enough_bytes`, so a
// thousand-page file costs no more than the part of it that is used.
std::expected<PdfText, PdfProblem> pdf_text(std::string_view bytes, std::size_t enough_bytes);

}  // namespace pelko::files

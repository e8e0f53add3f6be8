// An upload as the upload and transcription routes read it: the first line
// is the request's Content-Type, the rest its body.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "files/multipart.hpp"

namespace {

void require(bool holds) {
  if (!holds) __builtin_trap();
}

bool within(std::string_view part, std::string_view whole) {
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto line_end = input.find('\n');
  if (line_end == std::string_view::npos) return 0;
  const auto content_type = input.substr(0, line_end);
  const auto body = input.substr(line_end + 1);

  const auto boundary = pelko::files::form_boundary(content_type);
  if (!boundary) return 0;
  require(!boundary->empty() && boundary->size() <= 70);
  const auto parts = pelko::files::parse_form(body, *boundary);
  if (!parts) return 0;
  for (const auto& part : *parts) require(within(part.data, body));
  (void)pelko::files::find_part(*parts, "file");
  return 0;
}

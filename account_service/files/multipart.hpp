#pragma once
// Reading multipart/form-data bodies (RFC 7578): the parts' names, file
// names, types and bytes. Parts are views into the request body.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pelko/result.hpp"

namespace pelko::files {

struct FormPart {
  std::string name;                     // the form field
  std::optional<std::string> filename;  // as the client sent it; never a path to use
  std::string content_type;             // the part's Content-Type, empty when absent
  std::string_view data;
};

// The boundary of a "multipart/form-data; boundary=..." header; nullopt for
// another media type or a missing or malformed boundary.
std::optional<std::string> form_boundary(std::string_view content_type);

// Fails for a body that does not follow the boundary structure.
Result<std::vector<FormPart>> parse_form(std::string_view body, std::string_view boundary);

// The first part named `name`, or null.
const FormPart* find_part(const std::vector<FormPart>& parts, std::string_view name);

}  // namespace pelko::files

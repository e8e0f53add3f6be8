/*
 * Takes a multipart/form-data body apart into its parts. The caller gets the boundary from the
 * request's Content-Type through form_boundary, hands it with the body to parse_form, and looks
 * fields up in the result with find_part. The boundary and each part's names come out of the same
 * header parameter splitter. The parts' data points into the body, so the body has to outlive
 * them.
 */
#include "files/multipart.hpp"
#include "util/text.hpp"

#include <algorithm>
#include <cctype>

namespace pelko::files {

namespace {

using text::lower;
using text::trim_blanks;

// Splits "type; a=1; b=\"x;y\"" into its parameters (names lower-cased,
// quoted values unescaped).
std::vector<std::pair<std::string, std::string>> parameters(std::string_view header) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t at = header.find(';');
  while (at != std::string_view::npos && at < header.size()) {
    ++at;
    const auto eq = header.find('=', at);
    if (eq == std::string_view::npos) break;
    const auto name = lower(trim_blanks(header.substr(at, eq - at)));
    std::size_t pos = eq + 1;
    while (pos < header.size() && (header[pos] == ' ' || header[pos] == '\t')) ++pos;
    std::string value;
    if (pos < header.size() && header[pos] == '"') {
      ++pos;
      while (pos < header.size() && header[pos] != '"') {
        // A backslash hands over the next character as it is, so an escaped quote does not end the
        // value: "a\"b" gives a"b.
        if (header[pos] == '\\' && pos + 1 < header.size()) ++pos;
        value += header[pos++];
      }
      // The search starts at the closing quote, so a ';' inside the quotes is not taken for a
      // separator.
      at = header.find(';', pos);
    } else {
      const auto end = header.find(';', pos);
      value = std::string(trim_blanks(
          header.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos)));
      at = end;
    }
    out.emplace_back(name, value);
  }
  return out;
}

std::optional<std::string> parameter(std::string_view header, std::string_view name) {
  for (auto& [key, value] : parameters(header)) {
    if (key == name) return value;
  }
  return std::nullopt;
}

// RFC 5987 "UTF-8''percent%20encoded" (the only charset browsers send).
std::optional<std::string> extended_value(std::string_view value) {
  const auto quote = value.find("''");
  if (quote == std::string_view::npos || lower(value.substr(0, quote)) != "utf-8")
    return std::nullopt;
  std::string out;
  for (std::size_t i = quote + 2; i < value.size(); ++i) {
    // Both hex digits have to be there, which also keeps std::stoi from throwing: %C3%A9 becomes
    // the two bytes C3 A9, while a '%' without two digits after it is copied as it stands.
    if (value[i] == '%' && i + 2 < value.size() &&
        std::isxdigit(static_cast<unsigned char>(value[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(value[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(value.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += value[i];
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> form_boundary(std::string_view content_type) {
  const auto semicolon = content_type.find(';');
  if (lower(trim_blanks(content_type.substr(0, semicolon))) != "multipart/form-data")
    return std::nullopt;
  auto boundary = parameter(content_type, "boundary");
  // RFC 2046 limits a boundary to 70 characters; an empty one would make every line starting with
  // "--" a delimiter.
  if (!boundary || boundary->empty() || boundary->size() > 70) return std::nullopt;
  return boundary;
}

Result<std::vector<FormPart>> parse_form(std::string_view body, std::string_view boundary) {
  const std::string delimiter = "--" + std::string(boundary);
  // The line break before a delimiter belongs to the delimiter, not to the data: with boundary b,
  // the data ends before the five bytes CR LF --b.
  const std::string next = "\r\n" + delimiter;
  std::vector<FormPart> parts;
  if (!body.starts_with(delimiter)) {
    // A preamble is allowed before the first delimiter line.
    const auto first = body.find(next);
    if (first == std::string_view::npos) return fail("the form does not start with its boundary");
    // Drops the preamble and its line break, so that the body begins with the delimiter in both
    // cases and the offset below holds.
    body.remove_prefix(first + 2);
  }
  std::size_t at = delimiter.size();
  while (true) {
    if (body.substr(at, 2) == "--") return parts;  // the closing delimiter
    if (body.substr(at, 2) != "\r\n")
      return fail("a form boundary is not followed by a line break");
    at += 2;
    const auto head_end = body.find("\r\n\r\n", at);
    if (head_end == std::string_view::npos) return fail("a form part has no end of headers");
    FormPart part;
    bool has_disposition = false;
    std::string_view head = body.substr(at, head_end - at);
    while (!head.empty()) {
      // The head stops before the blank line, so the last header has no line break of its own and
      // takes the rest.
      const auto eol = head.find("\r\n");
      const auto line = head.substr(0, eol);
      head = eol == std::string_view::npos ? std::string_view{} : head.substr(eol + 2);
      const auto colon = line.find(':');
      if (colon == std::string_view::npos) return fail("a form part header has no colon");
      const auto name = lower(trim_blanks(line.substr(0, colon)));
      const auto value = trim_blanks(line.substr(colon + 1));
      if (name == "content-disposition") {
        if (lower(trim_blanks(value.substr(0, value.find(';')))) != "form-data") {
          return fail("a form part is not form-data");
        }
        has_disposition = true;
        part.name = parameter(value, "name").value_or("");
        if (auto extended = parameter(value, "filename*")) {
          part.filename = extended_value(*extended);
        }
        // The plain file name serves when filename* is absent or extended_value cannot read it.
        if (!part.filename) part.filename = parameter(value, "filename");
      } else if (name == "content-type") {
        part.content_type = std::string(value);
      }
    }
    if (!has_disposition) return fail("a form part has no Content-Disposition");
    const auto data_begin = head_end + 4;
    // The search starts at the first data byte, so a part whose delimiter follows at once gets
    // empty data.
    const auto data_end = body.find(next, data_begin);
    if (data_end == std::string_view::npos) return fail("the form has no closing boundary");
    part.data = body.substr(data_begin, data_end - data_begin);
    parts.push_back(std::move(part));
    at = data_end + next.size();
  }
}

const FormPart* find_part(const std::vector<FormPart>& parts, std::string_view name) {
  // The pointer leads into the vector and holds only while that is neither changed nor destroyed.
  const auto it = std::ranges::find_if(parts, [&](const FormPart& p) { return p.name == name; });
  return it == parts.end() ? nullptr : &*it;
}

}  // namespace pelko::files

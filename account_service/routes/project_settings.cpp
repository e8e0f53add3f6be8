/*
 * Turns a project's stored settings text into a complete record and applies client updates to it.
 * Reading fills in a fixed set of fields, with null for what is missing. Updating checks the whole
 * request first and changes a copy only when all of it passes, so a refusal leaves no half-applied
 * record. The clipboard history is the one field with rules beyond replacement: it is sorted,
 * freed of duplicates and, on request, merged with the stored list.
 */
#include "routes/project_settings.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pelko {

namespace {

using nlohmann::json;

// The single list of known fields, used both to build the record and to refuse unknown names. A
// field added here without a branch in check_field would be accepted with any value.
constexpr std::array<std::string_view, 7> kFields = {
    "masterModelId",   "mainSelectorAgentId", "enabledAgentIds", "userLanguage",
    "consensusPrompt", "clipboardHistory",    "pinnedChatIds",
};
// The clipboard history is bounded so that one record stays well under the
// JSON body limit: at most kClipboardItems items, each at most
// kClipboardItemBytes in its JSON form. Larger uploads are refused whole.
constexpr std::size_t kClipboardItems = 50;
constexpr std::size_t kClipboardItemBytes = 16'000;

// Answered as 413, apart from the invalid-request error that wrong builds, so a client can tell
// too much data from malformed data.
ApiError too_large(std::string message) {
  return {413, "payload_too_large", "invalid_request_error", std::move(message)};
}

// The second argument completes the sentence "must be ...", without a full stop.
ApiError wrong(std::string_view field, std::string_view what) {
  return errors::invalid_request("Field \"" + std::string(field) + "\" must be " +
                                 std::string(what) + ".");
}

// Rejects unsigned values above the signed maximum, which would turn negative when read as int64.
// 5.0 is also refused, because JSON keeps it as a floating-point number.
bool is_int(const json& v) {
  return v.is_number_integer() && !(v.is_number_unsigned() &&
                                    v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX));
}

// A null, or a value of the field's type; nullopt when it passes.
std::optional<ApiError> check_field(std::string_view name, const json& v) {
  // Null passes for every field and clears it.
  if (v.is_null()) return std::nullopt;
  if (name == "masterModelId") {
    if (!is_int(v) || v.get<std::int64_t>() <= 0) return wrong(name, "a positive integer or null");
  } else if (name == "mainSelectorAgentId") {
    // Zero is refused along with negatives other than -1 and -2.
    if (!is_int(v) || (v.get<std::int64_t>() <= 0 && v.get<std::int64_t>() != -1 &&
                       v.get<std::int64_t>() != -2)) {
      return wrong(name, "-1 (Auto), -2 (Consensus), a positive agent id or null");
    }
  } else if (name == "enabledAgentIds") {
    if (!v.is_array() || v.size() > 10'000)
      return wrong(name, "a list of positive integers or null");
    for (const auto& id : v) {
      if (!is_int(id) || id.get<std::int64_t>() <= 0)
        return wrong(name, "a list of positive integers or null");
    }
  } else if (name == "userLanguage") {
    // "en-US" passes, "en_US" does not. The type is tested first because get_ref throws on a value
    // that is not a string.
    const bool ok = v.is_string() && !v.get_ref<const std::string&>().empty() &&
                    v.get_ref<const std::string&>().size() <= 16 &&
                    std::ranges::all_of(v.get_ref<const std::string&>(), [](char c) {
                      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
                    });
    if (!ok) return wrong(name, "a language code such as \"en\", or null");
  } else if (name == "consensusPrompt") {
    if (!v.is_string() || v.get_ref<const std::string&>().size() > 100'000) {
      return wrong(name, "a text of at most 100000 bytes, or null");
    }
  } else if (name == "clipboardHistory") {
    if (!v.is_array()) return wrong(name, "a list of objects, or null");
    for (const auto& item : v) {
      if (!item.is_object()) return wrong(name, "a list of objects, or null");
    }
    // The item types are checked before the count, so a long list with a non-object in it is
    // reported as wrong, not as too large.
    if (v.size() > kClipboardItems) {
      return too_large("Field \"clipboardHistory\" holds more than " +
                       std::to_string(kClipboardItems) + " items.");
    }
    for (const auto& item : v) {
      // Measures the compact JSON form, so key names, quotes and escapes count towards the limit.
      if (item.dump().size() > kClipboardItemBytes) {
        return too_large("An item of \"clipboardHistory\" is larger than " +
                         std::to_string(kClipboardItemBytes) + " bytes.");
      }
    }
  } else if (name == "pinnedChatIds") {
    if (!v.is_array() || v.size() > 1000) return wrong(name, "a list of texts, or null");
    for (const auto& id : v) {
      if (!id.is_string() || id.get_ref<const std::string&>().size() > 512) {
        return wrong(name, "a list of texts of at most 512 bytes, or null");
      }
    }
  }
  // A name without a branch passes too; the caller must have refused unknown names already.
  return std::nullopt;
}

std::string trimmed(std::string text) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// Items that mean the same thing share a key: texts and links by their
// content, images and files by name, size and dimensions.
std::string clipboard_key(const json& item) {
  // This helper and the next give an empty string for a missing field or one of another type, so a
  // malformed item still gets a key.
  auto text = [&item](const char* name) {
    const auto it = item.find(name);
    return it != item.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  auto number = [&item](const char* name) {
    const auto it = item.find(name);
    return it != item.end() && it->is_number() ? it->dump() : std::string();
  };
  const std::string kind = text("kind").empty() ? "text" : text("kind");
  if (kind == "text" || kind == "link") {
    // A link is known by its address and a text by its content, each falling back to the other
    // field when empty. Links to " a " and "a" both get the key "link\na".
    const std::string first = kind == "link" ? text("url") : text("text");
    const std::string second = kind == "link" ? text("text") : text("url");
    return kind + "\n" + trimmed(first.empty() ? second : first);
  }
  std::string name = text("fileName");
  if (name.empty()) name = text("filePath");
  if (name.empty()) name = text("mimeType");
  return kind + "\n" + name + "\n" + number("size") + "\n" + number("width") + "\n" +
         number("height");
}

// An item without a numeric timestamp counts as 0 and sorts behind those with positive ones.
double timestamp_of(const json& item) {
  const auto it = item.find("timestampMs");
  return it != item.end() && it->is_number() ? it->get<double>() : 0.0;
}

// Union of both lists, newest first, the first of each key kept, at most 50.
json merge_clipboard(const json& uploaded, const json& stored) {
  std::vector<json> all;
  // Uploaded items go in first; with the stable sort, they win over a stored duplicate with the
  // same timestamp.
  for (const auto& item : uploaded) all.push_back(item);
  if (stored.is_array()) {
    for (const auto& item : stored) {
      if (item.is_object()) all.push_back(item);
    }
  }
  std::ranges::stable_sort(
      all, [](const json& a, const json& b) { return timestamp_of(a) > timestamp_of(b); });
  json out = json::array();
  std::set<std::string> seen;
  for (auto& item : all) {
    // Counts only items kept, so duplicates do not use up places. 30 uploaded and 40 stored
    // distinct items make 70, of which the newest 50 remain.
    if (out.size() >= kClipboardItems) break;
    if (seen.insert(clipboard_key(item)).second) out.push_back(std::move(item));
  }
  return out;
}

}  // namespace

json full_settings_record(const std::optional<std::string>& stored) {
  json record = json::object();
  // Parsing without exceptions: broken text gives a value that is not an object, and the next line
  // treats it as an empty record.
  json saved = stored ? json::parse(*stored, nullptr, false) : json::object();
  if (!saved.is_object()) saved = json::object();
  for (const auto field : kFields) {
    const std::string name(field);
    record[name] = saved.contains(name) ? saved[name] : json(nullptr);
  }
  return record;
}

// Works in two passes. The first checks everything and finds the merge flag, which may come after
// the history it applies to; the second changes the copy.
ApiResult<json> apply_settings_update(const json& stored, const json& update) {
  bool merge_clipboard_history = false;
  for (const auto& [name, value] : update.items()) {
    if (name == "clipboardHistoryMerge") {
      if (!value.is_boolean() && !value.is_null())
        return std::unexpected(wrong(name, "true or false"));
      merge_clipboard_history = value.is_boolean() && value.get<bool>();
      continue;
    }
    if (std::ranges::find(kFields, name) == kFields.end()) {
      return std::unexpected(errors::invalid_request("Unknown settings field \"" + name + "\"."));
    }
    if (auto error = check_field(name, value)) return std::unexpected(*error);
  }
  json record = stored;
  for (const auto& [name, value] : update.items()) {
    if (name == "clipboardHistoryMerge") continue;
    if (name == "clipboardHistory" && value.is_array()) {
      // Without the flag the upload replaces the stored list but is still sorted and freed of
      // duplicates. A null history skips this branch and clears the field, even with the flag set.
      record[name] = merge_clipboard_history ? merge_clipboard(value, stored.value(name, json()))
                                             : merge_clipboard(value, json());
      continue;
    }
    record[name] = value;
  }
  return record;
}

}  // namespace pelko

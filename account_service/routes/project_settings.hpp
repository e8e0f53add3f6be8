#pragma once
// The per-project settings record: its known fields, their types, and how a
// partial update folds into the stored record.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "http/json_body.hpp"

namespace pelko {

// Every field of the record, null where never set.
nlohmann::json full_settings_record(const std::optional<std::string>& stored);

// The stored record with `update` applied: only known fields, each
// type-checked (400 naming the field otherwise; 413 for a clipboard history
// beyond its item count or item size). "clipboardHistoryMerge" true merges
// the uploaded clipboard history with the stored one (union, newest first, one
// item per content key, at most 50) instead of replacing it; it is not stored
// itself.
ApiResult<nlohmann::json> apply_settings_update(const nlohmann::json& stored,
                                                const nlohmann::json& update);

}  // namespace pelko

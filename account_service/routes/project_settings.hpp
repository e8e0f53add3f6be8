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
// type-checked (400 naming the field otherwise). "clipboardHistoryMerge"
// true merges the uploaded clipboard history with the stored one instead of
// replacing it; it is not stored itself.
ApiResult<nlohmann::json> apply_settings_update(const nlohmann::json& stored,
                                                const nlohmann::json& update);

}  // namespace pelko

#pragma once
#include "pelko/result.hpp"
#include "store/sqlite.hpp"

namespace pelko {

// Highest schema version this build knows.
int latest_schema_version();

// Brings the database up to the latest version (or `up_to`, to lay down an
// older schema), one transaction per step, and refuses a database written by
// a newer build.
Status migrate(sqlite::Database& db, int up_to = latest_schema_version());

Result<int> schema_version(sqlite::Database& db);

}  // namespace pelko

#pragma once
// Folders 0700 and files 0600, whatever already exists: the service's data
// (password hashes, session digests, uploads) is for its own user only.
#include <filesystem>
#include <functional>
#include <string>

#include "pelko/result.hpp"

namespace pelko {

using PermissionNote = std::function<void(const std::string&)>;

// Creates `dir` (and parents) when missing; tightens it to 0700 otherwise.
Status make_private_dir(const std::filesystem::path& dir, const PermissionNote& note);

// Tightens what already lies under `dir` (files 0600, folders 0700); one
// note says how many entries changed.
Status make_private_tree(const std::filesystem::path& dir, const PermissionNote& note);

// Creates the database file 0600 when missing, and tightens it and any
// "-wal", "-shm" and "-journal" beside it. SQLite gives the files it creates
// later the database file's mode.
Status make_private_database_files(const std::filesystem::path& database,
                                   const PermissionNote& note);

}  // namespace pelko

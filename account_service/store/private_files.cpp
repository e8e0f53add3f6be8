#include "store/private_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pelko {

namespace fs = std::filesystem;

namespace {

std::string os_error() { return std::strerror(errno); }

// Sets `mode` on the object `path` names (never through a symlink's target
// folder mode surprises: chmod follows links, like the open that uses it).
Status tighten(const fs::path& path, mode_t mode, const char* kind, const PermissionNote& note) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return fail("cannot inspect " + path.string() + ": " + os_error());
  if ((st.st_mode & 07777) == mode) return {};
  if (::chmod(path.c_str(), mode) != 0) {
    return fail("cannot make " + std::string(kind) + " " + path.string() + " private (mode " +
                (mode == 0700 ? "0700" : "0600") + "): " + os_error());
  }
  if ((st.st_mode & 077) != 0 && note) {
    char old_mode[8];
    std::snprintf(old_mode, sizeof old_mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    note("tightened " + std::string(kind) + " " + path.string() + " from mode " + old_mode +
         " to owner-only");
  }
  return {};
}

}  // namespace

Status make_private_dir(const fs::path& dir, const PermissionNote& note) {
  std::error_code ec;
  if (!fs::exists(dir, ec)) {
    fs::create_directories(dir, ec);
    if (ec) return fail("cannot create " + dir.string() + ": " + ec.message());
  } else if (!fs::is_directory(dir, ec)) {
    return fail(dir.string() + " is not a folder");
  }
  return tighten(dir, 0700, "folder", note);
}

Status make_private_tree(const fs::path& dir, const PermissionNote& note) {
  std::error_code ec;
  std::size_t changed = 0;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    const auto status = it->symlink_status(ec);
    if (ec) break;
    mode_t mode = 0;
    if (fs::is_directory(status)) {
      mode = 0700;
    } else if (fs::is_regular_file(status)) {
      mode = 0600;
    } else {
      continue;  // links and the rest are left alone: their targets are not ours to change
    }
    if ((static_cast<mode_t>(status.permissions()) & 07777) == mode) continue;
    if (::chmod(it->path().c_str(), mode) != 0) {
      return fail("cannot make " + it->path().string() + " private: " + os_error());
    }
    ++changed;
  }
  if (ec) return fail("cannot read " + dir.string() + ": " + ec.message());
  if (changed > 0 && note) {
    note("tightened " + std::to_string(changed) + " entries under " + dir.string() +
         " to owner-only");
  }
  return {};
}

Status make_private_database_files(const fs::path& database, const PermissionNote& note) {
  if (database.empty() || database == ":memory:") return {};
  // O_CREAT with 0600 closes the window in which a new file would carry the
  // umask's mode. An existing file is never opened here: closing any
  // descriptor of it would drop the POSIX locks this process's SQLite
  // connections hold on it, and another process could then take itself for
  // the last user and delete the WAL under them.
  const int fd = ::open(database.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
  } else if (errno != EEXIST) {
    return fail("cannot open database " + database.string() + ": " + os_error());
  }
  if (auto ok = tighten(database, 0600, "database", note); !ok) return ok;
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    const fs::path side = database.string() + suffix;
    std::error_code ec;
    if (!fs::exists(side, ec)) continue;
    if (auto ok = tighten(side, 0600, "database file", note); !ok) return ok;
  }
  return {};
}

}  // namespace pelko

/*
 * Represents start at login as one desktop file in the user's autostart folder. Enabling works out
 * the file's path and the program's path, checks and escapes the texts, then replaces the file as
 * a whole; disabling deletes it, and the query asks whether it exists without reading its content.
 * Nothing is cached between calls, so the environment and the disk decide the answer each time.
 * Failures travel up as error texts, which the command class at the end hands to the page as Io
 * refusals.
 */
#include "shell/services/xdg_autostart.hpp"

#include <fstream>
#include <system_error>

#include <glib.h>

#include "shell/services/xdg_paths.hpp"

namespace pelko {
namespace fs = std::filesystem;

namespace {

// A desktop entry is UTF-8 text in which raw control characters (other than
// tab and line breaks) cannot be represented.
Status check_text(std::string_view what, std::string_view text) {
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
    return fail(std::string(what) +
                " is not valid UTF-8 and cannot be registered for start at login");
  // The bytes are taken as unsigned because UTF-8 bytes from 0x80 up would be negative in a signed
  // char and fall below 0x20. Tab and line breaks pass here because escape_entry_value can write
  // them.
  for (unsigned char c : text)
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f)
      return fail(std::string(what) +
                  " contains control characters and cannot be registered for start at login");
  return {};
}

// Quotes one Exec argument: reserved characters force double quotes, inside
// which ", `, $ and \ take a backslash; % is doubled because it starts a
// field code.
std::string quote_exec_argument(std::string_view arg) {
  static constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
  // An empty argument needs the quotes too, or it would vanish from the command line.
  bool needs_quotes = arg.empty() || arg.find_first_of(reserved) != std::string_view::npos;
  std::string out;
  if (needs_quotes) out += '"';
  for (char c : arg) {
    // With the later value escaping, /a$b becomes "/a\$b" here and "/a\\$b" in the file.
    if (needs_quotes && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    // Percent is not a reserved character, so this applies without quotes as well: /opt/50%
    // becomes /opt/50%%.
    if (c == '%') out += '%';
    out += c;
  }
  if (needs_quotes) out += '"';
  return out;
}

// Escapes a desktop-entry string value (applied after Exec quoting, so a
// backslash from the quoting is written as \\).
std::string escape_entry_value(std::string_view value) {
  std::string out;
  // A single pass over the input, so a backslash added by one escape is not escaped again. A raw
  // line break in a name would otherwise end its line and start another key.
  for (char c : value) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Written whole or not at all, so a failed write never leaves a truncated
// entry behind.
Status write_file(const fs::path& path, const std::string& content) {
  std::error_code ec;
  // A fresh account may have no autostart folder yet; one that already exists is not an error.
  fs::create_directories(path.parent_path(), ec);
  if (ec) return fail("Cannot create " + path.parent_path().string() + ": " + ec.message());
  GError* error = nullptr;
  if (!g_file_set_contents(path.c_str(), content.data(), static_cast<gssize>(content.size()),
                           &error)) {
    std::string message = "Cannot write " + path.string() + ": " + (error ? error->message : "");
    if (error) g_error_free(error);
    return fail(std::move(message));
  }
  return {};
}

Status remove_file(const fs::path& path) {
  // Removing a missing file sets no error, so disabling twice succeeds.
  std::error_code ec;
  fs::remove(path, ec);
  if (ec) return fail("Cannot remove " + path.string() + ": " + ec.message());
  return {};
}

Result<bool> file_exists(const fs::path& path) {
  std::error_code ec;
  bool exists = fs::is_regular_file(path, ec);
  // A missing file or parent folder means "not enabled"; other errors, such as denied access, are
  // reported rather than passed off as false.
  if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
    return fail("Cannot read " + path.string() + ": " + ec.message());
  return exists;
}

}  // namespace

Result<fs::path> current_executable() {
  std::error_code ec;
  fs::path path = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fail("Cannot find the program's own path: " + ec.message());
  return path;
}

Result<std::string> desktop_entry_text(std::string_view name, const fs::path& executable) {
  const std::string exe = executable.string();
  if (auto ok = check_text("The program path", exe); !ok) return std::unexpected(ok.error());
  if (auto ok = check_text("The application name", name); !ok) return std::unexpected(ok.error());
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Version=1.0\n"
         "Name=" +
         escape_entry_value(name) +
         "\n"
         "Exec=" +
         escape_entry_value(quote_exec_argument(exe)) +
         "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

Result<fs::path> XdgAutostart::entry_path() const {
  auto base = xdg_base_dir("XDG_CONFIG_HOME", ".config");
  if (!base) return base;
  // The suffix is joined as text, so a name with a dot keeps it: a.b gives a.b.desktop.
  return *base / "autostart" / (name_ + ".desktop");
}

Status XdgAutostart::enable() {
  auto path = entry_path();
  if (!path) return std::unexpected(path.error());
  // Without a fixed executable the path is looked up at each call, so enabling again rewrites the
  // entry for the binary running now.
  auto exe = executable_ ? Result<fs::path>(*executable_) : current_executable();
  if (!exe) return std::unexpected(exe.error());
  auto text = desktop_entry_text(name_, *exe);
  if (!text) return std::unexpected(text.error());
  return write_file(*path, *text);
}

Status XdgAutostart::disable() {
  auto path = entry_path();
  if (!path) return std::unexpected(path.error());
  return remove_file(*path);
}

Result<bool> XdgAutostart::is_enabled() {
  auto path = entry_path();
  if (!path) return std::unexpected(path.error());
  return file_exists(*path);
}

void AutostartCommands::invoke(std::string_view operation, const ArgReader& args,
                               const CommandOrigin&, CommandReply reply) {
  auto to_null = [](const Status& status) -> CommandResult<CommandValue> {
    if (!status) return refuse(FailureKind::Io, status.error());
    return CommandValue(CommandJson(nullptr));
  };
  if (operation == "enable") return reply(to_null(autostart_.enable()));
  if (operation == "disable") return reply(to_null(autostart_.disable()));
  if (operation == "is_enabled") {
    // Kept apart from to_null because the bool itself is the result, and a failed check must not
    // look like false.
    auto enabled = autostart_.is_enabled();
    if (!enabled) return reply(refuse(FailureKind::Io, enabled.error()));
    return reply(CommandValue(CommandJson(*enabled)));
  }
  reply(args.not_found());
}

}  // namespace pelko

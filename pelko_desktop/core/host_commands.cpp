#include "core/host_commands.hpp"

#include "core/host.hpp"
#include "core/page_protocol.hpp"
#include "core/png_data_url.hpp"
#include "core/shortcut.hpp"

namespace pelko {
namespace {

std::string argument_error(std::string_view command, std::string_view key,
                           std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(reason);
}

}  // namespace

nlohmann::ordered_json get_desktop_shortcut(Shell& shell) { return load_shortcut(shell); }

Result<nlohmann::ordered_json> set_desktop_shortcut(Shell& shell, const nlohmann::json& args) {
  constexpr std::string_view kCommand = "set_desktop_shortcut";
  if (!args.is_object() || !args.contains("shortcut")) {
    return fail(argument_error(kCommand, "shortcut",
                               "command set_desktop_shortcut missing required key shortcut"));
  }
  const nlohmann::json& shortcut = args["shortcut"];
  if (!shortcut.is_string()) {
    return fail(argument_error(
        kCommand, "shortcut",
        "invalid type: " + std::string(shortcut.type_name()) + ", expected a string"));
  }
  auto stored = change_shortcut(shell, shortcut.get_ref<const std::string&>());
  if (!stored) return fail(stored.error());
  return nlohmann::ordered_json(*stored);
}

Result<nlohmann::ordered_json> read_clipboard_image(Shell& shell) {
  auto image = shell.clipboard().read_image();
  if (!image) return fail(image.error());
  if (!*image) return nlohmann::ordered_json(nullptr);

  const RgbaImage& rgba = **image;
  auto data_url = png_data_url(rgba.width, rgba.height, rgba.pixels);
  if (!data_url) return fail(data_url.error());

  nlohmann::ordered_json payload = nlohmann::ordered_json::object();
  payload["data_url"] = std::move(*data_url);
  payload["width"] = rgba.width;
  payload["height"] = rgba.height;
  return payload;
}

std::optional<Result<nlohmann::ordered_json>> dispatch_host_command(Shell& shell,
                                                                    std::string_view name,
                                                                    const nlohmann::json& args) {
  if (name == protocol::kGetDesktopShortcut) return get_desktop_shortcut(shell);
  if (name == protocol::kSetDesktopShortcut) return set_desktop_shortcut(shell, args);
  if (name == protocol::kReadClipboardImage) return read_clipboard_image(shell);
  return std::nullopt;
}

}  // namespace pelko

/*
 * Answers the page's window commands by looking the operation name up in a static table of
 * functions that take a window and the arguments. invoke settles the operation first, then the
 * target window, then the summon gate, and only then runs the table entry, so a refusal at any
 * step leaves the window untouched. The small converters at the top give the entries one result
 * shape: a JSON value, null for a plain success, or a Window failure carrying the window layer's
 * own error. Listing the windows needs no target, so it is handled apart from the table.
 */
#include "shell/app/window_commands.hpp"

#include <map>

#include "shell/app/web_window.hpp"

namespace pelko {

using nlohmann::json;

// Size and position are nested objects, the same shapes that size() and point() build for windows,
// so a page can treat both alike.
json monitor_json(const Monitor& m) {
  return {{"name", m.name},
          {"size", {{"width", m.width}, {"height", m.height}}},
          {"position", {{"x", m.x}, {"y", m.y}}},
          {"scaleFactor", m.scale_factor}};
}

namespace {

json point(std::pair<int, int> p) { return {{"x", p.first}, {"y", p.second}}; }
json size(std::pair<int, int> s) { return {{"width", s.first}, {"height", s.second}}; }

// Having no monitor is a successful answer of null, not a failure.
json optional_monitor(const std::optional<Monitor>& m) {
  return m ? monitor_json(*m) : json(nullptr);
}

// Plain json converts to Result<json> at the call, so entries that cannot fail and entries that
// can share this one exit.
CommandResult<CommandValue> to_value(Result<json> r) {
  if (!r) return refuse(FailureKind::Window, r.error());
  return CommandValue(CommandJson(std::move(*r)));
}

// A setter has nothing to return, so success becomes JSON null and only a failed Status carries
// text.
CommandResult<CommandValue> done(Status s) {
  if (!s) return refuse(FailureKind::Window, s.error());
  return CommandValue(CommandJson(nullptr));
}

using Reader = CommandResult<CommandValue> (*)(WebWindow&, const ArgReader&);

// Setters with a boolean "value".
template <Status (Window::*Setter)(bool)>
CommandResult<CommandValue> set_flag(WebWindow& w, const ArgReader& in) {
  // A "value" that cannot be read as a boolean returns the reader's own error before the setter is
  // called. The setter is a template argument, so each instance is a plain function that fits the
  // Reader pointer type.
  auto value = in.boolean("value");
  if (!value) return std::unexpected(value.error());
  return done((w.*Setter)(*value));
}

// Built on the first call and kept for the life of the program, so the returned reference and the
// names in it stay valid. The keys view string literals; a key made from a temporary string would
// dangle. Entries are bare function pointers, so a lambda added here cannot capture anything.
const std::map<std::string_view, Reader>& operation_table() {
  static const std::map<std::string_view, Reader> table = {
      {"show", [](WebWindow& w, const ArgReader&) { return done(w.show()); }},
      {"hide", [](WebWindow& w, const ArgReader&) { return done(w.hide()); }},
      {"set_focus", [](WebWindow& w, const ArgReader&) { return done(w.set_focus()); }},
      {"unminimize", [](WebWindow& w, const ArgReader&) { return done(w.unminimize()); }},
      {"toggle_maximize", [](WebWindow& w, const ArgReader&) { return done(w.toggle_maximize()); }},
      {"set_ignore_cursor_events", &set_flag<&Window::set_ignore_cursor_events>},
      {"set_always_on_top", &set_flag<&Window::set_always_on_top>},
      {"set_visible_on_all_workspaces", &set_flag<&Window::set_visible_on_all_workspaces>},
      {"is_visible",
       [](WebWindow& w, const ArgReader&) {
         auto v = w.is_visible();
         // Both returns spell out the full result type because a lambda without a declared return
         // type needs all its returns to agree.
         if (!v) return CommandResult<CommandValue>(refuse(FailureKind::Window, v.error()));
         return CommandResult<CommandValue>(CommandValue(CommandJson(*v)));
       }},
      {"scale_factor",
       [](WebWindow& w, const ArgReader&) { return to_value(json(w.scale_factor())); }},
      {"inner_position",
       [](WebWindow& w, const ArgReader&) { return to_value(point(w.inner_position())); }},
      {"outer_position",
       [](WebWindow& w, const ArgReader&) { return to_value(point(w.outer_position())); }},
      {"inner_size", [](WebWindow& w, const ArgReader&) { return to_value(size(w.inner_size())); }},
      {"outer_size", [](WebWindow& w, const ArgReader&) { return to_value(size(w.outer_size())); }},
      {"is_fullscreen",
       [](WebWindow& w, const ArgReader&) { return to_value(json(w.is_fullscreen())); }},
      {"is_minimized",
       [](WebWindow& w, const ArgReader&) { return to_value(json(w.is_minimized())); }},
      {"is_maximized",
       [](WebWindow& w, const ArgReader&) { return to_value(json(w.is_maximized())); }},
      {"is_focused", [](WebWindow& w, const ArgReader&) { return to_value(json(w.is_focused())); }},
      {"is_decorated",
       [](WebWindow& w, const ArgReader&) { return to_value(json(w.is_decorated())); }},
      {"is_resizable",
       [](WebWindow& w, const ArgReader&) { return to_value(json(w.is_resizable())); }},
      {"is_maximizable",
       [](WebWindow& w, const ArgReader&) { return to_value(json(w.definition().maximizable)); }},
      {"is_minimizable",
       [](WebWindow& w, const ArgReader&) { return to_value(json(w.definition().minimizable)); }},
      {"is_closable",
       [](WebWindow& w, const ArgReader&) { return to_value(json(w.definition().closable)); }},
      {"is_enabled", [](WebWindow&, const ArgReader&) { return to_value(json(true)); }},
      {"is_always_on_top",
       [](WebWindow& w, const ArgReader&) { return to_value(json(w.is_always_on_top())); }},
      {"title", [](WebWindow& w, const ArgReader&) { return to_value(json(w.title())); }},
      {"theme", [](WebWindow& w, const ArgReader&) { return to_value(json(w.theme())); }},
      {"current_monitor",
       [](WebWindow& w, const ArgReader&) {
         auto m = w.current_monitor();
         // There are two layers here: the outer result says whether the query worked, the inner
         // optional whether there is a monitor. Only the first becomes an error.
         if (!m) return CommandResult<CommandValue>(refuse(FailureKind::Window, m.error()));
         return to_value(optional_monitor(*m));
       }},
      {"primary_monitor",
       [](WebWindow& w, const ArgReader&) {
         auto m = w.primary_monitor();
         if (!m) return CommandResult<CommandValue>(refuse(FailureKind::Window, m.error()));
         return to_value(optional_monitor(*m));
       }},
      {"available_monitors",
       [](WebWindow& w, const ArgReader&) {
         // Starting from an explicit array makes an empty monitor list come out as [] instead of
         // null.
         json all = json::array();
         for (const Monitor& m : w.available_monitors()) all.push_back(monitor_json(m));
         return to_value(std::move(all));
       }},
      {"monitor_from_point",
       [](WebWindow& w, const ArgReader& in) {
         auto x = in.number("x");
         auto y = in.number("y");
         // Both numbers are read before either is checked, and if both are bad the page hears
         // about x.
         if (!x) return CommandResult<CommandValue>(std::unexpected(x.error()));
         if (!y) return CommandResult<CommandValue>(std::unexpected(y.error()));
         return to_value(optional_monitor(w.monitor_from_point(*x, *y)));
       }},
      {"cursor_position",
       [](WebWindow& w, const ArgReader&) { return to_value(point(w.cursor_position())); }},
  };
  return table;
}

}  // namespace

std::vector<std::string_view> WindowCommands::operations() const {
  // This name has no table entry, so it is added by hand and must stay in step with the branch in
  // invoke. The other names follow in the map's sorted order.
  std::vector<std::string_view> names{"get_all_windows"};
  for (const auto& [name, run] : operation_table()) names.push_back(name);
  return names;
}

void WindowCommands::invoke(std::string_view operation, const ArgReader& args,
                            const CommandOrigin& origin, CommandReply reply) {
  // Tested before the table and the label, so the list can be had even when the calling window can
  // no longer be found.
  if (operation == "get_all_windows") {
    return reply(CommandValue(CommandJson(list_())));
  }
  auto op = operation_table().find(operation);
  if (op == operation_table().end()) return reply(args.not_found());

  // Without a "label" the command acts on the window it came from. A label of the wrong type is
  // rejected and does not fall back to that window.
  std::string label = origin.window_label;
  if (args.has("label")) {
    auto given = args.string("label");
    if (!given) return reply(std::unexpected(given.error()));
    label = *given;
  }
  WebWindow* window = find_(label);
  // Checked before the gate, so a show for an unknown label is reported as not found even while
  // showing is held back.
  if (!window) return reply(refuse(FailureKind::NotFound, "window not found: " + label));
  // A late request from a page answering a summons the host has since
  // hidden: answered, not carried out, so the hide stands.
  const bool shows = operation == "show" || operation == "set_focus" || operation == "unminimize";
  // The null is the same answer done() gives on success, so the page cannot tell a withheld show
  // from one carried out. Other operations, such as hide or is_visible, pass whatever the gate
  // says.
  if (shows && !summons_.page_may_show()) return reply(CommandValue(CommandJson(nullptr)));
  reply(op->second(*window, args));
}

}  // namespace pelko

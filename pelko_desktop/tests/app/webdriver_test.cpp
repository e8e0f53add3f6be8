// The page inside the real host, driven through WebKitWebDriver.
#include <gtest/gtest.h>

#include "support/child_process.hpp"
#include "support/fake_browser.hpp"
#include "support/temp_home.hpp"
// httplib before the X11 headers, whose macros clash with its names.
#include "support/webdriver_client.hpp"
#include "support/x11_windows.hpp"

namespace pelko::test {
namespace {

// The tests of this fixture share one host and one page, since starting them is slow and the state
// carries over. A test that shows the window therefore hides it again at its end, and one that
// adds elements or shortcuts removes them, because others expect a hidden window and a clean page.
class PageInHost : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The session takes its environment and driver log from the home folder, so the folder must
    // exist first and outlive it.
    home_ = new TempHome();
    browser_ = new FakeBrowser(home_->root());
    session_ =
        new WebDriverSession(PELKO_BINARY, home_->environment(), home_->root() / "driver.txt",
                             WebDriverSession::Rejections::kErrorAndType);
    // Kept as text so that SetUp can report a failed start in each test; an empty string means the
    // session is up.
    setup_error_ = session_->error();
  }

  static void TearDownTestSuite() {
    // The list must be taken before the session ends: afterwards the processes may be gone or no
    // longer be the driver's children.
    const std::vector<pid_t> browsers = session_->driver().children();
    session_->end();
    // Ending the session closes the page, which ends the host; make sure of
    // it before the driver goes, or the host would outlive the test.
    for (pid_t pid : browsers) {
      if (!wait_until([&] { return !process_alive(pid); }, std::chrono::seconds(5)))
        kill(pid, SIGKILL);
    }
    // Deleted in reverse order of creation, as the driver and host use files in the home folder
    // that goes last.
    delete session_;
    delete browser_;
    delete home_;
  }

  // A fatal failure here makes gtest skip the test body, so no script is sent to a session that
  // did not start.
  void SetUp() override { ASSERT_TRUE(setup_error_.empty()) << setup_error_; }

  static json execute(const std::string& script) { return session_->execute(script); }
  // Answers {ok, value} or {ok: false, error, type} so tests see exactly
  // what the page's promise rejected with.
  static json run(const std::string& body) { return session_->run(body); }
  static json invoke(const std::string& cmd, const json& args = json::object()) {
    return session_->invoke(cmd, args);
  }

  // Summons the bar the way a person does: the launcher hotkey.
  static bool summon() {
    // The key press goes through the X server and so takes the route of the real hotkey. The
    // window appears some time later, hence the polling; a rejected call has no value, which reads
    // as null and keeps the wait going.
    if (std::system("xdotool key ctrl+shift+space") != 0) return false;
    return wait_until([] {
      return invoke("plugin:window|is_visible", {{"label", "main"}})["value"] == true;
    });
  }

  static inline TempHome* home_ = nullptr;
  static inline FakeBrowser* browser_ = nullptr;
  static inline WebDriverSession* session_ = nullptr;
  static inline std::string setup_error_;
};

TEST_F(PageInHost, PageHasTheFrozenScriptInterfaceOnThePrivateOrigin) {
  EXPECT_TRUE(execute("return location.href").get<std::string>().starts_with("pelko://localhost/"));
  // Two separate guards are tested: freezing protects the members of the object, while a property
  // that is neither writable nor configurable keeps the object itself from being replaced. The
  // assignment sits in a try because it throws in strict mode; the identity check after it shows
  // that it had no effect.
  json shape = execute(
      "const p = window.__PELKO__;"
      "const d = Object.getOwnPropertyDescriptor(window, '__PELKO__');"
      "try { window.__PELKO__ = null; } catch (e) {}"
      "return [Object.isFrozen(p), d.writable, d.configurable, window.__PELKO__ === p,"
      "        p.currentWindow.label, typeof p.invoke, typeof p.transformCallback];");
  EXPECT_EQ(shape, json({true, false, false, true, "main", "function", "function"}));
}

TEST_F(PageInHost, CommandsAnswerOrRejectWithAKindAndOurText) {
  struct Case {
    std::string cmd;
    json args;
    json expected;
  };
  // What the page's promise rejects with: the host's {kind, message}.
  const auto refused = [](std::string_view kind, std::string_view message) {
    // The type entry pins that the promise rejects with an object and not with a bare string.
    return json{
        {"ok", false}, {"error", {{"kind", kind}, {"message", message}}}, {"type", "object"}};
  };
  // The shortcut " , " holds nothing but separators and blanks, so it counts as empty. The fetch
  // is refused by its scope before any connection, so nothing has to listen on that port. The last
  // case relies on the window still being hidden when this test runs.
  const std::vector<Case> cases = {
      {"get_desktop_shortcut",
       json::object(),
       {{"ok", true}, {"value", "CommandOrControl+Shift+Space"}}},
      {"plugin:window|request_user_attention",
       {{"label", "main"}, {"value", {{"type", "Critical"}}}},
       refused("not_allowed", "Command plugin:window|request_user_attention not allowed by ACL")},
      {"set_desktop_shortcut",
       {{"shortcut", " , "}},
       refused("shortcut", "Shortcut cannot be empty")},
      {"plugin:app|version", json::object(), {{"ok", true}, {"value", "0.1.2"}}},
      {"plugin:http|fetch",
       {{"clientConfig",
         {{"method", "GET"},
          {"url", "http://127.0.0.1:8788/x"},
          {"headers", json::array()},
          {"data", nullptr}}}},
       refused("scope", "url not allowed on the configured scope: http://127.0.0.1:8788/x")},
      {"no_such_command", json::object(),
       refused("not_allowed", "Command no_such_command not allowed by ACL")},
      // Nothing handles it, so it is not in the permission set.
      {"plugin:menu|new", json::object(),
       refused("not_allowed", "Command plugin:menu|new not allowed by ACL")},
      {"plugin:window|is_visible", {{"label", "main"}}, {{"ok", true}, {"value", false}}},
  };
  // The whole answer is compared, so an extra or missing key fails as well; EXPECT lets the
  // remaining cases run.
  for (const Case& c : cases) EXPECT_EQ(invoke(c.cmd, c.args), c.expected) << c.cmd;
}

// The payload goes from the page to the host and back as a script, so it carries characters that
// could break a string literal there: both quotes, a backslash, U+2028 and a closing script tag.
// The listener is in place before the emit, and the id in the message must be the one listen
// returned.
TEST_F(PageInHost, HostEventsReachListenersWithTheirPayloadIntact) {
  json got =
      run("const payload = {text: \"</script>'\\\"\\u2028\\\\\", n: [1, null]};"
          "let resolve; const heard = new Promise(r => resolve = r);"
          "const p = window.__PELKO__;"
          "const handler = p.transformCallback(resolve);"
          "const id = await p.invoke('plugin:event|listen',"
          "                          {event: 'pelko-test', target: {kind: 'Any'}, handler});"
          "await p.invoke('plugin:event|emit', {event: 'pelko-test', payload});"
          "const message = await heard;"
          "await p.invoke('plugin:event|unlisten', {event: 'pelko-test', eventId: id});"
          "return [message.event, message.id === id, message.payload];");
  // The same text as in the script after its second level of escapes is resolved: one double
  // quote, one real U+2028 and one backslash.
  const json payload = {{"text", "</script>'\"\u2028\\"}, {"n", {1, nullptr}}};
  EXPECT_EQ(got, json({{"ok", true}, {"value", {"pelko-test", true, payload}}}));
}

TEST_F(PageInHost, PageStateSurvivesACloseRequestAndShowingAgain) {
  // The two markers tell different things: __kept lives in the page's memory and is lost on a
  // reload, while localStorage would survive one. This first show is carried out because the host
  // has not hidden the window itself yet, in contrast to the one further down.
  ASSERT_EQ(
      run("window.__kept = 'still here'; localStorage.setItem('pelko:test:v1', 'stored');"
          "await window.__PELKO__.invoke('plugin:window|show', {label: 'main'});"
          "return await window.__PELKO__.invoke('plugin:window|is_visible', {label: 'main'});"),
      json({{"ok", true}, {"value", true}}));

  // A second X connection of the test's own, so the close request reaches the host from outside,
  // as from a window manager.
  XWindows probe;
  ASSERT_TRUE(probe.ok());
  auto window = probe.find("Pelko");
  ASSERT_TRUE(window.has_value());
  probe.send_close_request(*window);
  // The request is handled in the host's own time, so the page is asked until it reports the
  // window hidden.
  EXPECT_TRUE(wait_until([&] {
    return invoke("plugin:window|is_visible", {{"label", "main"}})["value"] == false;
  }));

  // The host hid it, so the page's own requests to show it are answered and
  // not carried out; the next summons brings it back with the page intact.
  EXPECT_EQ(run("const p = window.__PELKO__;"
                "await p.invoke('plugin:window|show', {label: 'main'});"
                "await p.invoke('plugin:window|set_focus', {label: 'main'});"
                "await p.invoke('show_command_bar', {});"
                "return await p.invoke('plugin:window|is_visible', {label: 'main'});"),
            json({{"ok", true}, {"value", false}}));
  ASSERT_TRUE(summon());
  // Both values must be there: the first proves that the page was not loaded anew.
  EXPECT_EQ(run("return [window.__kept, localStorage.getItem('pelko:test:v1')];"),
            json({{"ok", true}, {"value", {"still here", "stored"}}}));
  invoke("plugin:window|hide", {{"label", "main"}});
}

// The page first drops its shortcuts, then tries to take the launcher's combination. That must
// fail because another registry still holds it. Registering Control+Alt+F9 with the same handler
// must work, which shows that the refusal is about this combination and not about registering in
// general.
TEST_F(PageInHost, ThePagesShortcutCommandsCannotTouchTheLauncherHotkey) {
  json got =
      run("const p = window.__PELKO__;"
          "await p.invoke('plugin:global-shortcut|unregister_all', {});"
          "const handler = p.transformCallback(() => {});"
          "const taken = await p.invoke('plugin:global-shortcut|register',"
          "    {shortcuts: ['CommandOrControl+Shift+Space'], handler}).then(() => 'taken', e => e);"
          "const own = await p.invoke('plugin:global-shortcut|register',"
          "    {shortcuts: ['Control+Alt+F9'], handler}).then(() => 'registered', e => e);"
          "await p.invoke('plugin:global-shortcut|unregister_all', {});"
          "return [taken, own];");
  // Rejections were turned into plain values in the script, so both outcomes arrive in one list.
  // The message names the parsed form, in which CommandOrControl has become Ctrl.
  EXPECT_EQ(got, json({{"ok", true},
                       {"value",
                        {{{"kind", "shortcut"},
                          {"message", "Shortcut Ctrl+Shift+Space is already registered"}},
                         "registered"}}}));
  // The launcher hotkey still summons the bar.
  ASSERT_TRUE(summon());
  invoke("plugin:window|hide", {{"label", "main"}});
}

// The violation event is awaited before __injected is read; without it the test could look before
// the policy had decided and pass for the wrong reason. The listener is added before the script
// element for the same reason.
TEST_F(PageInHost, InjectedInlineScriptDoesNotRunButTheHostsInterfaceDoes) {
  // The policy travels as a header of the page's HTML; the host's own script
  // is a user script, which the policy does not hold back.
  json got =
      run("const header = (await fetch('/')).headers.get('content-security-policy') || '';"
          "const violation = new Promise(r => document.addEventListener('securitypolicyviolation',"
          "    e => r(e.effectiveDirective), {once: true}));"
          "const s = document.createElement('script');"
          "s.textContent = 'window.__injected = true;';"
          "document.body.appendChild(s);"
          "const directive = await violation; s.remove();"
          "return [header.includes(\"script-src 'self' \"), directive.startsWith('script-src'),"
          "        window.__injected === undefined, typeof window.__PELKO__.invoke];");
  EXPECT_EQ(got, json({{"ok", true}, {"value", {true, true, true, "function"}}}));
}

// Each frame gets its violation listener before its address, so the event cannot be missed.
// Afterwards the frame's location is compared with the requested one; reading it may throw for a
// foreign origin, and then "opaque" stands in, which also differs from the address.
TEST_F(PageInHost, ASubFrameCannotLoadTheAppsOriginNorGoElsewhere) {
  // A frame of the app's own origin would share the host's interface.
  json got = run(
      "const results = [];"
      "for (const url of ['/index.html', 'https://elsewhere.test/']) {"
      "  const frame = document.createElement('iframe');"
      "  document.body.appendChild(frame);"
      "  const violation = new Promise(r => document.addEventListener('securitypolicyviolation',"
      "      e => r(e.effectiveDirective), {once: true}));"
      "  frame.src = url;"
      "  const directive = await violation;"
      "  let shown; try { shown = frame.contentWindow.location.href; } catch (e) { shown = "
      "'opaque'; }"
      "  results.push([directive, shown === new URL(url, location.href).href]);"
      "  frame.remove();"
      "}"
      "return results;");
  // The pair means the directive that fired and whether the frame got there. An array of a string
  // and one value looks like a key and its value to the JSON library, so the outer list below must
  // be an explicit array, or it would turn into an object.
  const json refused = json::array({"frame-src", false});
  EXPECT_EQ(got, json({{"ok", true}, {"value", json::array({refused, refused})}}));
}

TEST_F(PageInHost, TheMainFrameStaysHomeAndAClickedOutsideLinkGoesToTheBrowser) {
  ASSERT_TRUE(summon());  // a click needs the window on screen
  // A frame moving the top page, and the page moving itself, are refused;
  // the click that follows is decided after them, so once the browser has
  // its address both refusals have happened.
  json started =
      run("const frame = document.createElement('iframe'); frame.id = 'mover';"
          "document.body.appendChild(frame);"
          "frame.contentWindow.top.location.href = 'https://elsewhere.test/from-frame';"
          "location.href = 'https://elsewhere.test/from-page';"
          "const a = document.createElement('a'); a.id = 'outside-link';"
          "a.href = 'https://pelko.example/install.html'; a.textContent = 'install';"
          "a.style = 'position:fixed;left:10px;top:10px;z-index:99999;font-size:40px';"
          "document.body.appendChild(a);"
          "return location.href;");
  // Shows just that the script ran to its end; where the page is gets checked after the click,
  // when the navigations have been decided.
  ASSERT_EQ(started["ok"], true) << started.dump();
  // A click through the driver is a user action on the page, unlike a navigation started by
  // script. Null is the driver's answer to a click that worked.
  EXPECT_TRUE(session_->click("#outside-link").is_null());
  EXPECT_TRUE(wait_until([] { return !browser_->opened().empty(); })) << "the browser got nothing";
  // The exact list matters: one entry means that neither of the two refused addresses was passed
  // on to the browser.
  EXPECT_EQ(browser_->opened(), std::vector<std::string>{"https://pelko.example/install.html"});

  // The page is still on its own origin and its commands still answer; the added elements are
  // removed for the tests that follow.
  json after = run(
      "document.getElementById('outside-link').remove(); document.getElementById('mover').remove();"
      "return [location.href.startsWith('pelko://localhost/'),"
      "        await window.__PELKO__.invoke('plugin:app|name')];");
  EXPECT_EQ(after, json({{"ok", true}, {"value", {true, "Pelko"}}}));
  invoke("plugin:window|hide", {{"label", "main"}});
}

// A frame without an address takes over the page's origin, which is why the page can reach into
// its window and post from there. An answer would be written into the report, so a failure shows
// what the host gave away.
TEST_F(PageInHost, AFrameWithoutThePageSecretCannotReachTheHost) {
  // The policy keeps scripts out of frames, so the frame is driven from the
  // page: it has the message channel but neither the interface nor the secret.
  json got =
      run("const frame = document.createElement('iframe');"
          "document.body.appendChild(frame);"
          "const w = frame.contentWindow;"
          "const report = {hasInterface: typeof w.__PELKO__ !== 'undefined'};"
          "try {"
          "  const answer = await w.webkit.messageHandlers.pelko.postMessage("
          "      {cmd: 'get_desktop_shortcut', args: {}});"
          "  report.posted = 'answered ' + JSON.stringify(answer);"
          "} catch (e) { report.posted = 'rejected'; }"
          "frame.remove(); return report;");
  EXPECT_EQ(got,
            json({{"ok", true}, {"value", {{"hasInterface", false}, {"posted", "rejected"}}}}));
}

TEST_F(PageInHost, ByteResultsArriveAsUint8Arrays) {
  // The HTTP bridge answers body pieces as bytes; its scope allows only the
  // account service's addresses, so the test serves on the development one.
  httplib::Server server;
  server.Get("/bytes", [](const httplib::Request&, httplib::Response& res) {
    // The length is given because the body holds a zero byte, at which a plain C string would end:
    // h, two bytes for the accented e, l, l, o, a space, 0x00 and 0xff make 9.
    res.set_content("h\xc3\xa9llo \x00\xff", 9, "application/octet-stream");
  });
  // One request per connection, so that an idle open connection does not hold up the stop below.
  server.set_keep_alive_max_count(1);
  // Binding comes before the thread starts, so the port is ready when the page asks. A failed bind
  // also returns here while there is no running thread that would have to be joined.
  ASSERT_TRUE(server.bind_to_port(PELKO_SCOPE_HOST, PELKO_SCOPE_PORT))
      << PELKO_SCOPE_ORIGIN << " is in use";
  std::thread serving([&] { server.listen_after_bind(); });
  // The last byte of a piece is a marker and not content: 1 ends the loop, and otherwise the bytes
  // before it are collected. A ten-byte piece with another marker thus adds nine bytes.
  json got =
      run("const p = window.__PELKO__;"
          "const rid = await p.invoke('plugin:http|fetch', {clientConfig: {method: 'GET',"
          "    url: '" PELKO_SCOPE_ORIGIN
          "/bytes', headers: [], data: null}});"
          "const head = await p.invoke('plugin:http|fetch_send', {rid});"
          "const bytes = [];"
          "for (;;) {"
          "  const piece = await p.invoke('plugin:http|fetch_read_body', {rid: head.rid});"
          "  if (!(piece instanceof Uint8Array)) return 'not bytes: ' + "
          "Object.prototype.toString.call(piece);"
          "  if (piece[piece.length - 1] === 1) break;"
          "  bytes.push(...piece.subarray(0, piece.length - 1));"
          "}"
          "return [head.status, bytes];");
  // The server must be stopped first, or the join would wait for a listen loop that does not end.
  server.stop();
  serving.join();
  // The two-byte letter, the zero and 0xff must come through unchanged; decoding the body as text
  // on the way would alter at least the last one.
  EXPECT_EQ(got, json({{"ok", true},
                       {"value", {200, {0x68, 0xc3, 0xa9, 0x6c, 0x6c, 0x6f, 0x20, 0x00, 0xff}}}}));
}

// The script's address is read from the page because the test does not know the built file's name.
// A missing asset must answer 404 and not fall back to the index page, while a query on the root
// still gives the HTML.
TEST_F(PageInHost, AssetsAreServedWithExactTypesAndRealMisses) {
  json got =
      run("const script = document.querySelector('script[type=module][src]');"
          "const js = await fetch(script.src);"
          "const root = await fetch('/?x=1');"
          "const missing = await fetch('/assets/no-such-file.js');"
          "return [js.status, js.headers.get('content-type'), root.status,"
          "        root.headers.get('content-type'), missing.status];");
  // Stops on a rejection, since the reads by index below need the list.
  ASSERT_EQ(got["ok"], true) << got.dump();
  const json& v = got["value"];
  EXPECT_EQ(v[0], 200);
  // Compared by prefix because a charset may follow the type.
  EXPECT_TRUE(v[1].get<std::string>().starts_with("text/javascript")) << v[1];
  EXPECT_EQ(v[2], 200);
  EXPECT_TRUE(v[3].get<std::string>().starts_with("text/html")) << v[3];
  EXPECT_EQ(v[4], 404);
}

// Separate hosts, one after the other, on the same per-user folders.
TEST(PageStorage, LocalStorageSurvivesARestartOfTheHost) {
  // Both hosts get this one home, so the folders in it are what carries the value from the first
  // to the second.
  TempHome home;
  auto run_host = [&](const std::string& body) {
    WebDriverSession session(PELKO_BINARY, home.environment(), home.root() / "driver.txt");
    // A failed start comes back as a JSON string, which cannot equal the expected object and so
    // appears in the failure text.
    if (!session.error().empty()) return json(session.error());
    json got = session.run(body);
    const std::vector<pid_t> browsers = session.driver().children();
    session.end();
    // The first host must be gone before the call returns, so that two hosts do not use the same
    // storage at once.
    for (pid_t pid : browsers) {
      if (!wait_until([&] { return !process_alive(pid); }, std::chrono::seconds(10)))
        kill(pid, SIGKILL);
    }
    return got;
  };
  EXPECT_EQ(run_host("localStorage.setItem('pelko:test-persist:v1', 'kept'); return 'set';"),
            json({{"ok", true}, {"value", "set"}}));
  // A new process and a new page: the value can come from nothing but the files the first run
  // left.
  EXPECT_EQ(run_host("return localStorage.getItem('pelko:test-persist:v1');"),
            json({{"ok", true}, {"value", "kept"}}));
}

}  // namespace
}  // namespace pelko::test

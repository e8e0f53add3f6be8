// Codes and mail leave the service through configured channels only: the
// Bot API (a local fake here), the code sink file, a mail command run
// without a shell, or the outbox file. Files are private to the service.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "auth/code_delivery.hpp"
#include "auth/mail.hpp"
#include "fake_http_server.hpp"

namespace pelko {
namespace {

namespace fs = std::filesystem;

// Gives a test its own folder and removes it with all its content at the end of the scope, also
// after a failed ASSERT.
struct TempFolder {
  fs::path path;
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "pelko-delivery-XXXXXX").string();
    // mkdtemp writes the final name over the X characters, so it needs the string's writable
    // buffer.
    path = mkdtemp(pattern.data());
  }
  ~TempFolder() { fs::remove_all(path); }
};

// A file that cannot be opened reads as empty text, so a missing file shows up as a failed
// comparison.
std::string read_file(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The mask keeps only the permission bits. The struct starts zeroed, so a failed stat gives 0,
// which does not match the expected 0600.
unsigned mode_of(const fs::path& file) {
  struct stat st {};
  stat(file.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(TelegramBotDelivery, PostsTheCodeToTheLinkedChat) {
  test::FakeHttpServer api(200, R"({"ok":true,"result":{"message_id":1}})");
  TelegramBotDelivery delivery(api.base_url(), "42:secret");
  ASSERT_TRUE(delivery.deliver("987654", "ada@example.org", "123456", 300));
  const auto requests = api.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].starts_with("POST /bot42:secret/sendMessage "));
  // The JSON body begins after the blank line that ends the headers, four characters past the
  // start of "\r\n\r\n".
  const auto body = nlohmann::json::parse(requests[0].substr(requests[0].find("\r\n\r\n") + 4));
  EXPECT_EQ(body["chat_id"], "987654");
  EXPECT_NE(body["text"].get<std::string>().find("123456"), std::string::npos);
}

TEST(TelegramBotDelivery, ReportsRefusalWithoutTheToken) {
  test::FakeHttpServer api(
      403, R"({"ok":false,"description":"Forbidden: bot was blocked by the user"})");
  TelegramBotDelivery delivery(api.base_url(), "42:secret");
  auto result = delivery.deliver("987654", "ada@example.org", "123456", 300);
  ASSERT_FALSE(result);
  // The token is part of the request path and the code part of the message, so an error that
  // quoted the request would reveal them.
  EXPECT_EQ(result.error().find("secret"), std::string::npos);
  EXPECT_EQ(result.error().find("123456"), std::string::npos);

  // Nothing is expected to listen on port 1, which tests the failed connection as a second source
  // of error text.
  TelegramBotDelivery unreachable("http://127.0.0.1:1", "42:secret");
  auto down = unreachable.deliver("987654", "ada@example.org", "123456", 300);
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error().find("secret"), std::string::npos);
}

TEST(CodeSinkDelivery, AppendsLinesToAnOwnerOnlyFile) {
  TempFolder dir;
  const auto sink = dir.path / "codes.txt";
  // A file left readable by others is tightened on the next write.
  std::ofstream(sink) << "";
  // Starts from mode 0777, so the 0600 found below must have been set by the delivery.
  fs::permissions(sink, fs::perms::all);
  CodeSinkDelivery delivery(sink);
  ASSERT_TRUE(delivery.deliver("", "ada@example.org", "123456", 300));
  ASSERT_TRUE(delivery.deliver("", "bob@example.org", "654321", 300));
  EXPECT_EQ(read_file(sink), "ada@example.org 123456\nbob@example.org 654321\n");
  EXPECT_EQ(mode_of(sink), 0600u);

  fs::create_symlink(dir.path / "elsewhere", dir.path / "link.txt");
  // The link points to a file that does not exist. Following it would create that file, so the
  // test wants both a failure and no target.
  EXPECT_FALSE(CodeSinkDelivery(dir.path / "link.txt").deliver("", "a@b", "123456", 300));
  EXPECT_FALSE(fs::exists(dir.path / "elsewhere"));
}

TEST(AnyCodeDelivery, SucceedsWhenOneChannelDoes) {
  TempFolder dir;
  AnyCodeDelivery none;
  // With no channel added, delivery fails, so a code is not reported as sent when it went nowhere.
  EXPECT_FALSE(none.deliver("1", "a@b", "123456", 300));
  AnyCodeDelivery both;
  // The failing channel is added first, so success shows that its error does not stop the next
  // one.
  both.add(std::make_unique<TelegramBotDelivery>("http://127.0.0.1:1", "t"));
  both.add(std::make_unique<CodeSinkDelivery>(dir.path / "codes.txt"));
  EXPECT_TRUE(both.deliver("1", "a@b", "123456", 300));
}

TEST(Mail, FormatRefusesHeaderInjectionAndEncodesUnicodeSubjects) {
  // A line break in an address or subject would start a new header. The second case uses a lone
  // newline, so checking for "\r\n" only is not enough.
  const MailMessage injected{"ada@example.org\r\nBcc: all@example.org", "Reset", "body"};
  EXPECT_FALSE(format_mail(injected, "pelko@localhost", 0));
  EXPECT_FALSE(format_mail({"ada@example.org", "Reset\nBcc: x", "body"}, "pelko@localhost", 0));
  auto text =
      format_mail({"ada@example.org", "Сброс пароля", "line one\nline two"}, "pelko@localhost", 0);
  ASSERT_TRUE(text);
  // The subject is not ASCII, so it has to appear as a Base64 encoded word.
  EXPECT_NE(text->find("Subject: =?UTF-8?B?"), std::string::npos);
  EXPECT_NE(text->find("\r\n\r\nline one\r\nline two\r\n"), std::string::npos);
}

TEST(Mail, RunsTheCommandWithoutAShellAndTheMessageOnStandardInput) {
  TempFolder dir;
  // A shell would split this name at the semicolon and run touch; without one, tee gets it as a
  // single argument.
  const auto copy = dir.path / "copy; touch injected";
  MailSettings settings;
  settings.from = "pelko@localhost";
  settings.command = {"/usr/bin/tee", copy.string()};
  ASSERT_TRUE(send_mail(settings, {"ada@example.org", "Reset", "Open https://x/reset?t=1"}));
  EXPECT_NE(read_file(copy).find("Open https://x/reset?t=1"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir.path / "injected"));

  // The command starts but exits with a failure status, which counts as mail not sent; the next
  // case cannot start at all.
  settings.command = {"/bin/false"};
  EXPECT_FALSE(send_mail(settings, {"ada@example.org", "Reset", "x"}));
  settings.command = {(dir.path / "no-such-program").string()};
  EXPECT_FALSE(send_mail(settings, {"ada@example.org", "Reset", "x"}));
}

TEST(Mail, WithoutACommandWritesAnOwnerOnlyOutbox) {
  TempFolder dir;
  MailSettings settings;
  settings.from = "pelko@localhost";
  settings.outbox = dir.path / "outbox.mbox";
  // In an mbox file a line starting with "From " begins a new message, so this body line must be
  // stored with a ">" before it.
  ASSERT_TRUE(send_mail(settings, {"ada@example.org", "Reset", "From here on\nlink"}));
  ASSERT_TRUE(send_mail(settings, {"bob@example.org", "Reset", "second"}));
  const auto text = read_file(settings.outbox);
  EXPECT_EQ(mode_of(settings.outbox), 0600u);
  EXPECT_NE(text.find("To: ada@example.org\n"), std::string::npos);
  EXPECT_NE(text.find("\n>From here on\n"), std::string::npos);
  EXPECT_NE(text.find("To: bob@example.org\n"), std::string::npos);
}

}  // namespace
}  // namespace pelko

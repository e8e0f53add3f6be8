// Attachments and voice transcription over real HTTP on loopback.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "chat_fixture.hpp"
#include "fake_http_server.hpp"
#include "upload_client.hpp"

namespace pelko::test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The explicit lengths matter because the second literal starts with zero bytes, at which a plain
// conversion to std::string would stop. The result is 48 bytes: signature, start of the IHDR chunk
// and filler. It is no complete image, only enough to pass as a PNG on upload.
const std::string kPng =
    std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\0\0\rIHDR", 8) + std::string(32, '\x01');
const std::string kPdf = "%PDF-1.4\n1 0 obj\n<<>>\nendobj\n";
// Four leading magic bytes and 64 of filler, enough to be taken for WebM though it holds no
// playable audio.
const std::string kWebm = std::string("\x1a\x45\xdf\xa3", 4) + std::string(64, '\x02');

// Keeps the permission bits and drops the file type. A failed stat gives -1, which equals no real
// mode, so a missing file fails the comparison.
int mode_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 0777);
}

// Uploads a file whose name tries to climb out of the folder, then checks the record, the place
// and permissions on disk, and who may read it back.
TEST(Attachments, StoredUnderRandomIdPrivateAndServedToTheOwnerOnly) {
  ChatFixture f(19040, 19049);
  auto answer = upload(f, f.ada(), {"../../x", "image/png", kPng});
  ASSERT_EQ(answer.status, 201) << answer.raw;
  const auto& record = answer.body;
  EXPECT_EQ(record["name"], "x");
  EXPECT_EQ(record["kind"], "image");
  EXPECT_EQ(record["contentType"], "image/png");
  EXPECT_EQ(record["size"], kPng.size());

  // Nothing escaped the uploads folder: the only new file is inside it, under the id.
  const auto uploads = f.service().config().uploads_dir;
  // Walks the whole data directory, since a path built from the client's name could have landed
  // outside the uploads folder.
  for (const auto& entry : fs::recursive_directory_iterator(f.service().config().data_dir)) {
    EXPECT_NE(entry.path().filename(), "x") << entry.path();
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(uploads), fs::directory_iterator()), 1);
  const auto stored = uploads / record["id"].get<std::string>();
  ASSERT_TRUE(fs::is_regular_file(stored));
  EXPECT_EQ(mode_of(stored), 0600);
  // The folder needs the execute bit for its owner to open files in it, hence 0700 next to 0600
  // for the file.
  EXPECT_EQ(mode_of(uploads), 0700);

  auto own = f.call(f.ada(), "GET", path_of(record));
  EXPECT_EQ(own.status, 200);
  // The body must match byte for byte, zero bytes included.
  EXPECT_EQ(own.raw, kPng);
  EXPECT_EQ(own.headers.find("Content-Type")->second, "image/png");
  EXPECT_EQ(own.headers.find("X-Content-Type-Options")->second, "nosniff");
  EXPECT_TRUE(own.headers.find("Content-Disposition")->second.starts_with("inline"));

  auto other = f.call(f.bob(), "GET", path_of(record));
  // A 404 where one might expect a 403 keeps from Bob that the id exists at all.
  EXPECT_EQ(other.status, 404);
  EXPECT_EQ(other.body["error"]["code"], "not_found");
}

TEST(Attachments, NonImagesDownloadWithAnEscapedName) {
  ChatFixture f(19040, 19049);
  // After C++ unescaping the name holds a backslash before each quote, as a quoted multipart
  // parameter needs. The service should read it as a name with plain quotes around q1, which the
  // %22 pairs below confirm.
  auto answer = upload(f, f.ada(), {"Отчёт \\\"q1\\\".pdf", "application/pdf", kPdf});
  ASSERT_EQ(answer.status, 201) << answer.raw;
  EXPECT_EQ(answer.body["kind"], "file");
  // Read raw: the test client would percent-decode header values.
  const auto raw =
      raw_request(f.service().port(), "GET " + path_of(answer.body) +
                                          " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: pelko_session=" +
                                          f.ada().token + "\r\nConnection: close\r\n\r\n");
  ASSERT_TRUE(raw.starts_with("HTTP/1.1 200")) << raw.substr(0, 200);
  const auto at = raw.find("Content-Disposition: ");
  ASSERT_NE(at, std::string::npos);
  // 21 is the length of "Content-Disposition: ", so this takes the value up to the end of its
  // line.
  const auto disposition = raw.substr(at + 21, raw.find("\r\n", at) - at - 21);
  EXPECT_TRUE(disposition.starts_with("attachment; filename=\"")) << disposition;
  // The quote of the name cannot end the quoted fallback early.
  EXPECT_EQ(disposition.find("\"q1\""), std::string::npos) << disposition;
  // The extended parameter carries the exact name as percent-encoded UTF-8, with %20 for the space
  // and %22 for each quote.
  EXPECT_NE(disposition.find("filename*=UTF-8''%D0%9E%D1%82%D1%87%D1%91%D1%82%20%22q1%22.pdf"),
            std::string::npos)
      << disposition;
}

// The error code separates two kinds of 415: a listed type whose bytes disagree, and a type that
// is not accepted at all. An empty file is a plain bad request, with 400.
TEST(Attachments, RefusesWhatTheTypeDoesNotAllowOrTheBytesContradict) {
  ChatFixture f(19040, 19049);
  struct Case {
    const char* label;
    FilePart part;
    int status;
    const char* code;
  };
  const std::vector<Case> cases = {
      {"text claimed as PNG", {"a.png", "image/png", "just some text"}, 415, "content_mismatch"},
      {"PDF claimed as JPEG", {"a.jpg", "image/jpeg", kPdf}, 415, "content_mismatch"},
      {"PNG claimed as text", {"a.txt", "text/plain", kPng}, 415, "content_mismatch"},
      {"invalid UTF-8 text",
       {"a.txt", "text/plain;charset=utf-8", "caf\xe9 \xff\xfe"},
       415,
       "content_mismatch"},
      {"text claimed as WebM", {"v.webm", "audio/webm", "not audio"}, 415, "content_mismatch"},
      {"type not on the list",
       {"a.exe", "application/x-msdownload", "MZ\x90"},
       415,
       "unsupported_file_type"},
      {"empty file", {"a.txt", "text/plain", ""}, 400, "invalid_request"},
  };
  // One fixture serves all the rows, so the folder check after the loop covers every refusal at
  // once.
  for (const auto& c : cases) {
    auto answer = upload(f, f.ada(), c.part);
    EXPECT_EQ(answer.status, c.status) << c.label << ": " << answer.raw;
    EXPECT_EQ(answer.body["error"]["code"], c.code) << c.label;
  }
  // Nothing refused left a file behind.
  EXPECT_TRUE(fs::is_empty(f.service().config().uploads_dir));
}

TEST(Attachments, AcceptsTextInAKnownEncodingAndAudioByItsMagic) {
  ChatFixture f(19040, 19049);
  // These bytes are not valid UTF-8 and pass only because the type names their charset; the test
  // above shows such bytes refused when UTF-8 is claimed.
  auto cp1251 = upload(f, f.ada(),
                       {"ru.txt", "text/plain; charset=windows-1251", "\xcf\xf0\xe8\xe2\xe5\xf2"});
  ASSERT_EQ(cp1251.status, 201) << cp1251.raw;
  EXPECT_EQ(cp1251.body["contentType"], "text/plain; charset=windows-1251");
  // With no type sent at all, the Markdown text is stored as UTF-8 plain text.
  auto untyped = upload(f, f.ada(), {"notes.md", "", "# Notes\n"});
  ASSERT_EQ(untyped.status, 201) << untyped.raw;
  EXPECT_EQ(untyped.body["contentType"], "text/plain; charset=utf-8");
  // The codecs parameter must not keep the type from being recognised as audio/webm.
  auto voice = upload(f, f.ada(), {"pelko-voice.webm", "audio/webm;codecs=opus", kWebm});
  ASSERT_EQ(voice.status, 201) << voice.raw;
  EXPECT_EQ(voice.body["kind"], "audio");
}

TEST(Attachments, OversizedFilesGet413AndOthersProjectsAndGuestsAreRefused) {
  // The lowered limit keeps the test small: 8192 bytes are twice what is allowed.
  ChatFixture f(19040, 19049, [](Config& c) { c.max_upload_bytes = 4096; });
  auto big = upload(f, f.ada(), {"big.txt", "text/plain", std::string(8192, 'a')});
  EXPECT_EQ(big.status, 413) << big.raw;
  EXPECT_EQ(big.body["error"]["code"], "payload_too_large");

  // The project comes from the query string, so a well-formed upload by a signed-in user still
  // fails when the project belongs to someone else.
  auto foreign = send_form(
      f, f.ada(), "/api/pelko-api/attachments?organizationId=" + std::to_string(f.bob().project),
      form_body({{"a.txt", "text/plain", "hi"}}));
  EXPECT_EQ(foreign.status, 404) << foreign.raw;

  // A body that cannot be split into parts must give a clean 400, with the same code as other
  // invalid requests.
  auto broken = send_form(f, f.ada(), "/api/pelko-api/attachments", "no boundary in sight");
  EXPECT_EQ(broken.status, 400) << broken.raw;
  EXPECT_EQ(broken.body["error"]["code"], "invalid_request");

  // This user has not signed in, so the upload ends with 401 although the file itself would be
  // accepted.
  ChatUser guest;
  auto anonymous = upload(f, guest, {"a.txt", "text/plain", "hi"});
  EXPECT_EQ(anonymous.status, 401);
}

// This test sets no transcription endpoint. The valid recording rules out a refusal for its
// content, so the 503 comes from the missing configuration.
TEST(Transcription, WithoutAnEndpointSaysItIsNotConfigured) {
  ChatFixture f(19050, 19059);
  auto answer = send_form(f, f.ada(), "/api/pelko-api/voice/transcriptions",
                          form_body({{"pelko-voice.webm", "audio/webm", kWebm}},
                                    {{"model", "gpt-4o-mini-transcribe"}}));
  EXPECT_EQ(answer.status, 503) << answer.raw;
  EXPECT_EQ(answer.body["error"]["code"], "transcription_not_configured");
  EXPECT_FALSE(answer.body["error"]["message"].get<std::string>().empty());
}

TEST(Transcription, ForwardsTheRecordingWithTheConfiguredModelAndKey) {
  // Declared before the fixture and so destroyed after it, which keeps the endpoint up for as long
  // as the service runs.
  FakeHttpServer upstream(200, R"({"text":"hello there"})");
  ::setenv("PELKO_TEST_TRANSCRIBE_KEY", "sk-test-123", 1);
  ChatFixture f(19050, 19059, [&](Config& c) {
    c.transcription_base_url = upstream.base_url() + "/v1";
    c.transcription_model = "whisper-test";
    // The config holds the name of an environment variable, not the key itself; the key's value
    // must turn up in the Authorization header upstream.
    c.transcription_api_key_env = "PELKO_TEST_TRANSCRIBE_KEY";
  });
  // The client names a different model from the configured one, so finding whisper-test upstream
  // shows that the config decides.
  auto answer = send_form(f, f.ada(), "/api/pelko-api/voice/transcriptions",
                          form_body({{"pelko-voice.webm", "audio/webm", kWebm}},
                                    {{"model", "gpt-4o-mini-transcribe"}}));
  ASSERT_EQ(answer.status, 200) << answer.raw;
  EXPECT_EQ(answer.body["text"], "hello there");
  const auto requests = upstream.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& sent = requests.front();
  // The service appends /audio/transcriptions to the base URL, whose /v1 comes from the config
  // above.
  EXPECT_TRUE(sent.starts_with("POST /v1/audio/transcriptions ")) << sent.substr(0, 80);
  EXPECT_NE(sent.find("Authorization: Bearer sk-test-123"), std::string::npos);
  EXPECT_NE(sent.find("whisper-test"), std::string::npos);
  // Searches for the recording as raw bytes, so any re-encoding on the way would fail here.
  EXPECT_NE(sent.find(kWebm), std::string::npos);

  auto not_audio = send_form(f, f.ada(), "/api/pelko-api/voice/transcriptions",
                             form_body({{"pelko-voice.webm", "audio/webm", "plain text"}}));
  EXPECT_EQ(not_audio.status, 415) << not_audio.raw;
  // The count is still one: the service refuses the mislabelled text by itself, without calling
  // upstream.
  EXPECT_EQ(upstream.requests().size(), 1u);
}

// The upstream's 500 must reach the client as a 502 with its own error code, since a 200 with
// empty text would look like a silent recording.
TEST(Transcription, AnUpstreamFailureIsAnErrorNotAnEmptyText) {
  FakeHttpServer upstream(500, R"({"error":{"message":"boom"}})");
  ChatFixture f(19050, 19059, [&](Config& c) { c.transcription_base_url = upstream.base_url(); });
  auto answer = send_form(f, f.ada(), "/api/pelko-api/voice/transcriptions",
                          form_body({{"pelko-voice.webm", "audio/webm", kWebm}}));
  EXPECT_EQ(answer.status, 502) << answer.raw;
  EXPECT_EQ(answer.body["error"]["code"], "transcription_failed");
}

}  // namespace
}  // namespace pelko::test

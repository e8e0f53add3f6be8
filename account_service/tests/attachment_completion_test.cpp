// Attachments reaching the model: images as data URLs sized to the provider,
// text and PDF files inline within the budget, and clear refusals, against
// a fake upstream on loopback that keeps every request it receives.
#include <cairo-pdf.h>
#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "chat_fixture.hpp"
#include "conversation/attachments.hpp"
#include "fake_model_server.hpp"
#include "upload_client.hpp"

namespace pelko::test {
namespace {

using nlohmann::json;

// The two pairs do not overlap, because the fake model and the service are alive at the same time
// in one fixture and must not be given the same port.
constexpr int kServicePorts[] = {19110, 19119};
constexpr int kModelPorts[] = {19120, 19129};

struct Unref {
  // GdkPixbuf is a reference-counted GObject, so dropping our reference is how it is freed.
  // unique_ptr skips the deleter when it holds null, so a failed decode never reaches
  // g_object_unref.
  void operator()(gpointer object) const { g_object_unref(object); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, Unref>;

// An RGB image whose every pixel differs from its neighbours.
Pixbuf patterned(int width, int height) {
  // FALSE means no alpha channel, and at 8 bits a sample this makes three bytes a pixel, which the
  // `x * 3` below relies on. The new buffer is not cleared, so the loops must write every pixel.
  Pixbuf image(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height));
  guchar* pixels = gdk_pixbuf_get_pixels(image.get());
  // Rows may be padded, so a row starts at `y * stride` and not at `y * width * 3`. Seven RGB
  // pixels take 21 bytes, for example, but GdkPixbuf aligns the row to 24.
  const int stride = gdk_pixbuf_get_rowstride(image.get());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      guchar* p = pixels + y * stride + x * 3;
      // The cast keeps the low eight bits, so values wrap: at x = 7, y = 0 red is 259, stored as
      // 3. One step right adds 37 and one step down adds 11, so a shifted or transposed image
      // shows up in the comparison.
      p[0] = static_cast<guchar>(x * 37 + y * 11);
      p[1] = static_cast<guchar>(x * 5 + y * 71);
      p[2] = static_cast<guchar>(x * y + 9);
    }
  }
  return image;
}

// GdkPixbuf allocates the buffer and the caller has to release it with g_free. The string is built
// from pointer and size because PNG data contains zero bytes.
std::string png_of(GdkPixbuf* image) {
  gchar* buffer = nullptr;
  gsize size = 0;
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(image, &buffer, &size, "png", nullptr, nullptr));
  std::string bytes(buffer, size);
  g_free(buffer);
  return bytes;
}

// Returns null when the text is not a base64 data URL or when the loader rejects the bytes. `type`
// is written once the prefix has been accepted, so read it only after checking the result.
Pixbuf decode_data_url(const std::string& url, std::string* type) {
  // Despite its name, `comma` is the index of the semicolon. In "data:image/png;base64,AAAA" it is
  // 14, so the type is the 9 characters from index 5, and the payload starts at 14 + 8 = 22.
  const auto comma = url.find(";base64,");
  if (!url.starts_with("data:") || comma == std::string::npos) return nullptr;
  *type = url.substr(5, comma - 5);
  gsize size = 0;
  guchar* bytes = g_base64_decode(url.c_str() + comma + 8, &size);
  Pixbuf image;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  // The loader takes data in pieces, so closing it is what tells it that the image is complete; a
  // truncated image can fail there even though the write succeeded.
  if (gdk_pixbuf_loader_write(loader, bytes, size, nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    // The loader owns the pixbuf it returns. The extra reference taken here lets the image outlive
    // the unref of the loader below.
    image.reset(GDK_PIXBUF(g_object_ref(gdk_pixbuf_loader_get_pixbuf(loader))));
  }
  g_object_unref(loader);
  g_free(bytes);
  return image;
}

// Size and channel count are compared first, since the row comparison reads `w * channels` bytes
// from both images. An image that gained an alpha channel on the way therefore counts as
// different.
bool same_pixels(GdkPixbuf* a, GdkPixbuf* b) {
  const int w = gdk_pixbuf_get_width(a);
  const int h = gdk_pixbuf_get_height(a);
  if (w != gdk_pixbuf_get_width(b) || h != gdk_pixbuf_get_height(b)) return false;
  const int channels = gdk_pixbuf_get_n_channels(a);
  if (channels != gdk_pixbuf_get_n_channels(b)) return false;
  for (int y = 0; y < h; ++y) {
    // Rows are compared one at a time, each image with its own stride: the padding after the last
    // pixel has no meaning and may differ between two equal images.
    const auto* ra = gdk_pixbuf_get_pixels(a) + y * gdk_pixbuf_get_rowstride(a);
    const auto* rb = gdk_pixbuf_get_pixels(b) + y * gdk_pixbuf_get_rowstride(b);
    if (!std::equal(ra, ra + w * channels, rb)) return false;
  }
  return true;
}

// A one-page PDF whose text is `line`, drawn by cairo.
std::string pdf_with(const std::string& line) {
  std::string out;
  // Cairo hands over the PDF in pieces, and `closure` is the `&out` passed below. The lambda
  // captures nothing, which is what lets it convert to the plain function pointer that cairo
  // expects.
  auto write = [](void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
  };
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(write, &out, 400, 200);
  cairo_t* cr = cairo_create(surface);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 14);
  cairo_move_to(cr, 20, 50);
  cairo_show_text(cr, line.c_str());
  cairo_destroy(cr);
  // Finishing the surface writes out what cairo still holds, including the end of the PDF. It has
  // to happen before `out` is returned, or the document would be incomplete.
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
  return out;
}

// A PDF locked by a user password we do not know (the standard handler's
// check of the empty password fails).
const std::string kLockedPdf =
    "%PDF-1.4\n"
    "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
    "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
    "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >> endobj\n"
    "4 0 obj << /Filter /Standard /V 1 /R 2 /P -44\n"
    " /O <2a6b1e3c9d0f8a7b6c5d4e3f2a1b0c9d8e7f6a5b4c3d2e1f0a9b8c7d6e5f4a3b>\n"
    " /U <7f6e5d4c3b2a19081726354453627180a9b8c7d6e5f4031223344556677889aa> >> endobj\n"
    "trailer << /Root 1 0 R /Size 5 /Encrypt 4 0 R\n"
    " /ID [<00112233445566778899aabbccddeeff> <00112233445566778899aabbccddeeff>] >>\n"
    "%%EOF\n";

// Each test gets a fresh fake model, service and three providers. The providers share one upstream
// and one model name and differ in vision and image limit alone, so a change in what the model
// receives comes from those two settings.
class AttachmentCompletions : public ::testing::Test {
 protected:
  AttachmentCompletions()
      : model(kModelPorts[0], kModelPorts[1]), f(kServicePorts[0], kServicePorts[1]) {
    // The last argument is the longest image side allowed. Zero leaves the provider without a
    // limit of its own, so the service's default applies, which the first test expects to be 2048.
    add_provider("eyes", true, 0);
    add_provider("small-eyes", true, 100);
    add_provider("blind", false, 0);
    coder = f.agent_id(f.ada(), "Coder");
    // The thread name has to match the "thread:files" that send() puts into each request.
    f.bind_thread(f.ada(), "files");
  }

  void add_provider(const std::string& name, bool vision, std::int64_t max_side) {
    Provider p;
    p.name = name;
    p.base_url = model.base_url();
    p.model = "fake-model";
    p.vision = vision;
    p.max_image_side = max_side;
    EXPECT_TRUE(f.service().store().create_provider(p));
  }
  // Every agent answers through `provider` from now on.
  void use(const std::string& provider) {
    EXPECT_TRUE(f.service().store().move_agents_to_provider("", provider));
  }

  // Uploads as Ada unless `who` is given, and returns the service's answer, which is the record
  // that question() puts into a message. A status other than 201 fails the test but does not stop
  // it.
  json uploaded(const FilePart& part, const ChatUser* who = nullptr) {
    auto answer = upload(f, who ? *who : f.ada(), part);
    EXPECT_EQ(answer.status, 201) << part.filename << ": " << answer.raw;
    return answer.body;
  }

  // A user message with `text` and the records as the client sends them.
  static json question(const std::string& text, const std::vector<json>& records) {
    json content = json::array({{{"type", "text"}, {"text", text}}});
    for (const auto& r : records) {
      // The type name is used twice, as the value of "type" and as the key that holds the record:
      // {"type": "image_url", "image_url": {...}}. A record without the kind "image" goes out as
      // "file_url".
      const bool image = r.value("kind", "") == "image";
      const char* type = image ? "image_url" : "file_url";
      content.push_back({{"type", type}, {type, r}});
    }
    return {{"role", "user"}, {"content", content}};
  }

  // Sends as Ada to the Coder agent. A request id that was used before gets the recorded reply
  // back without a call to the model, so a test that wants a new answer has to pass a new id.
  Answer send(const std::vector<json>& messages, const std::string& request_id) {
    return f.complete(f.ada(), coder,
                      {{"model", "tarnix-chat"}, {"messages", messages}, {"user", "thread:files"}},
                      request_id);
  }

  // The content of the last message of the last request the model received.
  json last_content() {
    // With no request received this returns a JSON null, so the is_array() and is_string() checks
    // in the tests fail cleanly and nothing is parsed from an empty list.
    const auto bodies = model.bodies();
    if (bodies.empty()) return nullptr;
    return json::parse(bodies.back())["messages"].back()["content"];
  }

  // The order of the members matters: the model is built before the service and destroyed after
  // it, so the upstream is there for as long as the service may call it.
  FakeModelServer model;
  ChatFixture f;
  std::int64_t coder = 0;
};

TEST_F(AttachmentCompletions, ImagesArriveAsDataUrlsWithinTheProvidersLimit) {
  struct Case {
    const char* provider;
    int width, height;
    int want_width, want_height;
  };
  // The expected sizes scale the longer side down to the limit. 400x160 at a limit of 100 is
  // scaled by 1/4 to 100x40; 3000x1000 at 2048 gives a height of 682.67, rounded to 683.
  const std::vector<Case> cases = {
      {"eyes", 7, 5, 7, 5},               // small: the very pixels
      {"small-eyes", 400, 160, 100, 40},  // the provider's own limit
      {"eyes", 3000, 1000, 2048, 683},    // the default limit, aspect ratio kept
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.provider) + " " + std::to_string(c.width));
    use(c.provider);
    auto original = patterned(c.width, c.height);
    const auto record = uploaded({"shot.png", "image/png", png_of(original.get())});
    auto answer = send({question("What is this?", {record})}, "img-" + std::to_string(n++));
    ASSERT_EQ(answer.status, 200) << answer.raw;
    EXPECT_FALSE(answer.body.contains("notices"));

    const auto content = last_content();
    ASSERT_TRUE(content.is_array()) << content.dump().substr(0, 300);
    ASSERT_EQ(content.size(), 2u);
    EXPECT_EQ(content[0], (json{{"type", "text"}, {"text", "What is this?"}}));
    EXPECT_EQ(content[1]["type"], "image_url");
    std::string type;
    auto received = decode_data_url(content[1]["image_url"]["url"].get<std::string>(), &type);
    ASSERT_TRUE(received);
    EXPECT_EQ(type, "image/png");
    EXPECT_EQ(gdk_pixbuf_get_width(received.get()), c.want_width);
    EXPECT_EQ(gdk_pixbuf_get_height(received.get()), c.want_height);
    // Pixels can be compared only where nothing was scaled. PNG is lossless, so there even a
    // decode and a second encode would have to give back the same values.
    if (c.want_width == c.width) {
      EXPECT_TRUE(same_pixels(original.get(), received.get()));
    }
  }
  // A repeated request id answers the recorded reply: no second call upstream.
  const auto calls = model.bodies().size();
  // The upload itself does not go to the model. The first send adds one request and the replay
  // adds none, which gives the `calls + 1` expected below.
  const auto asked =
      question("Again?", {uploaded({"a.png", "image/png", png_of(patterned(3, 3).get())})});
  ASSERT_EQ(send({asked}, "img-again").status, 200);
  auto replay = send({asked}, "img-again");
  EXPECT_EQ(replay.status, 200);
  EXPECT_EQ(replay.body["replayed"], true);
  EXPECT_EQ(model.bodies().size(), calls + 1);
}

TEST_F(AttachmentCompletions, ATextOnlyModelIsToldOfTheImageAndTheUserGetsANotice) {
  use("blind");
  const auto record = uploaded({"chart.png", "image/png", png_of(patterned(4, 4).get())});
  auto answer = send({question("Read the chart", {record})}, "blind-1");
  ASSERT_EQ(answer.status, 200) << answer.raw;
  const auto content = last_content();
  // With the image replaced by a sentence only text is left, and the content becomes a plain
  // string, not an array of parts as for a model that can see.
  ASSERT_TRUE(content.is_string()) << content.dump();
  EXPECT_EQ(content.get<std::string>(),
            "Read the chart\n\n[The user attached an image, chart.png, that this model cannot "
            "see.]");
  ASSERT_TRUE(answer.body["notices"].is_array()) << answer.raw;
  ASSERT_EQ(answer.body["notices"].size(), 1u);
  const auto notice = answer.body["notices"][0].get<std::string>();
  EXPECT_NE(notice.find("Coder cannot see images"), std::string::npos) << notice;
  EXPECT_NE(notice.find("chart.png"), std::string::npos) << notice;
  EXPECT_EQ(answer.body["choices"][0]["message"]["content"], "Hello from the fake model.");

  // A streamed answer carries the notice in its last chunk.
  model.set_mode(ModelMode::stream);
  json body = {{"model", "tarnix-chat"},
               {"messages", {question("Read it again", {record})}},
               {"user", "thread:files"},
               {"stream", true}};
  // This goes through the general call() because it needs its own Accept header. It also needs a
  // new request id, as "blind-1" already has a recorded reply.
  auto streamed =
      f.call(f.ada(), "POST",
             "/api/pelko-api/chat/completions?organizationId=" + std::to_string(f.ada().project) +
                 "&agentId=" + std::to_string(coder),
             body, {{"Accept", "text/event-stream"}, {"X-Pelko-Request-Id", "blind-2"}});
  ASSERT_EQ(streamed.status, 200) << streamed.raw;
  // Searching backwards from the end marker finds the last JSON chunk. `last + 6` skips "data: "
  // but keeps the brace, and the line breaks before the marker are whitespace to the parser.
  const auto done = streamed.raw.rfind("data: [DONE]");
  const auto last = streamed.raw.rfind("data: {", done);
  ASSERT_NE(done, std::string::npos) << streamed.raw;
  const auto chunk = json::parse(streamed.raw.substr(last + 6, done - last - 6));
  EXPECT_EQ(chunk["notices"], answer.body["notices"]) << chunk.dump();
  EXPECT_NE(last_content().get<std::string>().find("cannot see"), std::string::npos);
}

TEST_F(AttachmentCompletions, TextAndPdfFilesArriveInlineUnderTheirNames) {
  use("eyes");
  // The notes contain a fence of three backticks, so the service has to wrap them in four; with
  // three, the inner fence would end the block early. The CSV has none and gets the usual three.
  const auto notes = uploaded({"notes.md", "text/markdown", "# Plan\n\n```sh\nmake\n```\n"});
  const auto table = uploaded({"data.csv", "text/csv", "a,b\n1,2\n"});
  const auto report = uploaded({"report.pdf", "application/pdf", pdf_with("Quarterly total 42")});
  // Six bytes in the declared charset, one a letter. The check below expects twelve, because each
  // of these letters takes two bytes in UTF-8.
  const auto russian =
      uploaded({"ru.txt", "text/plain; charset=windows-1251", "\xcf\xf0\xe8\xe2\xe5\xf2"});
  auto answer = send({question("Summarise", {notes, table, report, russian})}, "text-1");
  ASSERT_EQ(answer.status, 200) << answer.raw;
  const auto content = last_content();
  ASSERT_TRUE(content.is_string()) << content.dump();
  const auto text = content.get<std::string>();
  EXPECT_TRUE(
      text.starts_with("Summarise\n\nAttached file: notes.md\n````\n# Plan\n\n```sh\nmake\n"
                       "```\n````"))
      << text;  // a longer fence than any inside the file
  EXPECT_NE(text.find("Attached file: data.csv\n```\na,b\n1,2\n```"), std::string::npos) << text;
  EXPECT_NE(
      text.find("Attached file: report.pdf (text of a PDF of 1 page)\n```\nQuarterly total 42"),
      std::string::npos)
      << text;
  // Text in a single-byte charset arrives as UTF-8.
  EXPECT_NE(
      text.find(
          "Attached file: ru.txt\n```\n\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\n```"),
      std::string::npos)
      << text;
}

TEST_F(AttachmentCompletions, FilesBeyondTheBudgetAreCutWithANote) {
  use("eyes");
  const std::size_t budget = chat::kAttachmentTextBudget;
  // The newest message is served first; the older one gets what is left.
  const auto older = uploaded({"old.txt", "text/plain", "an older file\n"});
  // Two bytes a character: the budget counts characters, and a cut never
  // splits one.
  std::string letters;
  // This fills the budget exactly: `budget` characters in twice as many bytes. A limit counted in
  // bytes would keep half of the letters and fail the check for the whole run.
  for (std::size_t i = 0; i < budget; ++i) letters += "\xD1\x8F";
  const auto big = uploaded({"big.txt", "text/plain", letters + "\nTHE-TAIL\n"});
  const auto late = uploaded({"late.txt", "text/plain", "after the big one\n"});
  const json reply = {{"role", "assistant"}, {"content", "Noted."}};
  // One budget serves the whole request. big.txt uses it up, so late.txt in the same message and
  // old.txt in the earlier one both have nothing left and arrive as a note without text.
  auto answer = send({question("first", {older}), reply, question("second", {big, late})}, "cut-1");
  ASSERT_EQ(answer.status, 200) << answer.raw;
  const auto body = json::parse(model.bodies().back());
  const auto newest = body["messages"].back()["content"].get<std::string>();
  EXPECT_EQ(newest.find("THE-TAIL"), std::string::npos);
  EXPECT_NE(newest.find("Attached file: big.txt\n```\n" + letters + "\n```\n"), std::string::npos);
  EXPECT_NE(newest.find("[\xE2\x80\xA6 cut: the file is longer than the " + std::to_string(budget) +
                        " characters left"),
            std::string::npos)
      << newest.substr(newest.size() - 300);
  EXPECT_NE(newest.find("Attached file: late.txt\n[\xE2\x80\xA6 left out:"), std::string::npos);
  // Counted from the end, the last three messages are the first question, the reply and the second
  // question, so the index holds even if other messages stand in front of them.
  const auto first = body["messages"][body["messages"].size() - 3]["content"].get<std::string>();
  EXPECT_NE(first.find("Attached file: old.txt\n[\xE2\x80\xA6 left out:"), std::string::npos)
      << first;
}

TEST_F(AttachmentCompletions, UnreadableForeignAndOthersFilesAreRefusedBeforeAnythingIsKept) {
  use("eyes");
  const auto bobs = uploaded({"bob.txt", "text/plain", "Bob's notes\n"}, &f.bob());
  auto own = uploaded({"mine.txt", "text/plain", "mine\n"});
  // Both altered records keep the id of a file that Ada does own and change just the URL. The
  // refusal therefore has to come from checking the URL; a lookup by id alone would let them
  // through.
  json foreign = own;
  foreign["url"] =
      "https://files.example.org/api/pelko-api/attachments/" + own["id"].get<std::string>();
  json elsewhere = own;
  elsewhere["url"] = "http://127.0.0.1:1/secret.txt";
  struct Case {
    const char* label;
    json record;
    int status;
    const char* code;
    const char* names;  // in the message
    const char* says;   // and what went wrong
  };
  // The uploads run while this list is built, and uploaded() expects 201 even for the broken and
  // locked PDFs. Such files are accepted at upload and refused when a question uses them.
  const std::vector<Case> cases = {
      {"garbage PDF",
       uploaded({"broken.pdf", "application/pdf", "%PDF-1.4\n1 0 obj\n<<>>\nendobj\n"}), 422,
       "attachment_unreadable", "broken.pdf", "damaged"},
      {"locked PDF", uploaded({"locked.pdf", "application/pdf", kLockedPdf}), 422,
       "attachment_unreadable", "locked.pdf", "password"},
      {"audio", uploaded({"voice.webm", "audio/webm", std::string("\x1a\x45\xdf\xa3", 4) + "xx"}),
       415, "unsupported_attachment", "voice.webm", "audio/webm"},
      {"another host", foreign, 400, "foreign_attachment", "mine.txt", "not a file uploaded"},
      {"another path", elsewhere, 400, "foreign_attachment", "mine.txt", "not a file uploaded"},
      {"another user's upload", bobs, 400, "attachment_not_found", "bob.txt", "not among your"},
  };
  int n = 0;
  for (const auto& c : cases) {
    auto answer = send({question("Look", {c.record})}, "refused-" + std::to_string(n++));
    EXPECT_EQ(answer.status, c.status) << c.label << ": " << answer.raw;
    EXPECT_EQ(answer.body["error"]["code"], c.code) << c.label;
    const auto message = answer.body["error"]["message"].get<std::string>();
    EXPECT_NE(message.find(c.names), std::string::npos) << c.label << ": " << message;
    EXPECT_NE(message.find(c.says), std::string::npos) << c.label << ": " << message;
  }
  EXPECT_TRUE(model.bodies().empty()) << "nothing reached the model";
  // A refused question must leave no trace in the history either. A conversation may be listed,
  // since the fixture binds a thread, but it must hold no messages.
  auto history = f.call(f.ada(), "GET",
                        "/api/pelko-api/chat-message/conversation/history?adminUserId=" +
                            std::to_string(f.ada().user.id));
  ASSERT_EQ(history.status, 200);
  for (const auto& conversation : history.body)
    EXPECT_TRUE(conversation["messages"].empty()) << "no question was kept: " << history.raw;
}

TEST_F(AttachmentCompletions, TheOfflineResponderDescribesWhatItReceived) {
  use("offline");
  // The file has 24 bytes: 1 for the first line break, 18 for the padded line with its break, and
  // 5 for "milk" with its own. The reply gives this full size, yet its first line skips the empty
  // one and trims the spaces.
  const auto notes = uploaded({"notes.txt", "text/plain", "\n  Shopping list  \nmilk\n"});
  const auto photo = uploaded({"cat.png", "image/png", png_of(patterned(2, 2).get())});
  auto answer = send({question("Here you go", {notes, photo})}, "offline-1");
  ASSERT_EQ(answer.status, 200) << answer.raw;
  const auto text = answer.body["choices"][0]["message"]["content"].get<std::string>();
  EXPECT_NE(text.find("\xE2\x80\x9CHere you go\xE2\x80\x9D"), std::string::npos) << text;
  EXPECT_NE(text.find("- **notes.txt**: text/plain; charset=utf-8, 24 B, first line "
                      "\xE2\x80\x9CShopping list\xE2\x80\x9D"),
            std::string::npos)
      << text;
  // The size is taken from the upload record because the length of an encoded PNG depends on the
  // library that wrote it.
  EXPECT_NE(text.find("- **cat.png**: image/png, " + std::to_string(photo["size"].get<int>()) +
                      " B, received as an image"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace pelko::test

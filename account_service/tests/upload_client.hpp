#pragma once
// Uploading attachments as the client does: one multipart form per file.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chat_fixture.hpp"

namespace pelko::test {

inline constexpr std::string_view kBoundary = "----pelko-test-boundary";

struct FilePart {
  std::string filename;
  std::string content_type;
  std::string data;
  std::string field = "file";
};

std::string form_body(const std::vector<FilePart>& parts,
                      const std::vector<std::pair<std::string, std::string>>& fields = {});
Answer send_form(ChatFixture& f, const ChatUser& who, const std::string& path,
                 const std::string& body);
// Into the user's starter project.
Answer upload(ChatFixture& f, const ChatUser& who, const FilePart& part);
// The path of an attachment URL, which the record gives as an absolute address.
std::string path_of(const nlohmann::json& record);

}  // namespace pelko::test

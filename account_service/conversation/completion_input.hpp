#pragma once
// Reading a chat-completions request body: its messages as plain turns for
// a provider, and the newest user message as it is recorded.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "conversation/attachments.hpp"
#include "http/json_body.hpp"
#include "providers/provider.hpp"

namespace pelko::chat {

struct CompletionInput {
  std::vector<providers::ChatTurn> turns;      // the messages' own text, without their files
  std::vector<AttachmentRef> attachment_refs;  // every message's files, in order
  std::string question;                        // text of the newest user message
  std::optional<std::string> attachments;      // its attachment records, a JSON list
  std::string thread_key;                      // from `user` = "thread:<key>"; empty when none
  // BLAKE2b of the thread value and the messages: request ids built by
  // clients can collide, so an id names an exchange only with this digest.
  std::string digest;
};

// 400 in the error form for a body that is not a completion request with at
// least one message. `"stream": true` is taken only from a client that
// accepts text/event-stream (`event_stream_accepted`), which is how a stream
// is asked for; the field itself changes nothing.
ApiResult<CompletionInput> read_completion_input(const nlohmann::json& body,
                                                 bool event_stream_accepted = false);

}  // namespace pelko::chat

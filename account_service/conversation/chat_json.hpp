#pragma once
// Times in epoch milliseconds and the JSON shapes of the chat-message store.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "conversation/conversation_store.hpp"

namespace pelko::chat {

std::int64_t now_ms();
// "2026-01-02T03:04:05.678Z".
std::string iso_ms(std::int64_t epoch_ms);
// ISO 8601 date and time with an optional fraction and a "Z" or "+hh:mm"
// offset; nullopt for anything else.
std::optional<std::int64_t> parse_iso_ms(std::string_view text);

nlohmann::json contact_json(const Contact& contact);
nlohmann::json conversation_json(const Conversation& conversation);
nlohmann::json message_json(const Message& message);
nlohmann::json history_json(const HistoryEntry& entry);

}  // namespace pelko::chat

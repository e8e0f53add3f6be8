/*
 * Builds the JSON shapes of contacts, conversations, messages and history, and converts times
 * between epoch milliseconds and ISO text. history_json embeds the output of message_json for each
 * message, and times are written through iso_ms. An absent optional value becomes a JSON null, so
 * the keys of each shape stay the same whatever the record holds.
 */
#include "conversation/chat_json.hpp"
#include "util/utc_time.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace pelko::chat {

using nlohmann::json;

namespace {

json optional_json(const std::optional<std::int64_t>& v) { return v ? json(*v) : json(nullptr); }
json optional_json(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }
json optional_time(const std::optional<std::int64_t>& v) {
  return v ? json(iso_ms(*v)) : json(nullptr);
}

}  // namespace

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string iso_ms(std::int64_t epoch_ms) { return text::utc_date(epoch_ms, text::kIsoMillis); }

// Reads the fixed 19-character date and time first, then the fraction, then the offset, with `at`
// marking the next unread character. "2026-01-02T03:04:05.6+02:00" gives 600 ms and an offset of
// 7200 s, which is 01:04:05.600 in UTC.
std::optional<std::int64_t> parse_iso_ms(std::string_view text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, consumed = 0;
  const std::string copy(text);
  // %n stores how many characters were read and is not counted in the result of sscanf. Requiring
  // 19 refuses shortened fields such as "2026-1-2", which the widths alone would let through.
  if (std::sscanf(copy.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &year, &month, &day, &hour, &minute,
                  &second, &consumed) != 6 ||
      consumed != 19) {
    return std::nullopt;
  }
  // Second 60 is let in for leap seconds; timegm carries it into the next minute.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
    return std::nullopt;
  std::size_t at = 19;
  std::int64_t millis = 0;
  if (at < copy.size() && copy[at] == '.') {
    ++at;
    int digits = 0;
    while (at < copy.size() && std::isdigit(static_cast<unsigned char>(copy[at]))) {
      // Digits after the third are dropped without rounding, so ".6789" gives 678.
      if (digits < 3) millis = millis * 10 + (copy[at] - '0');
      ++digits;
      ++at;
    }
    if (digits == 0) return std::nullopt;
    // Short fractions are scaled up to milliseconds: ".5" reads as 5 and becomes 500.
    for (int d = digits; d < 3; ++d) millis *= 10;
  }
  std::int64_t offset_seconds = 0;
  if (at < copy.size() && copy[at] == 'Z') {
    ++at;
  } else if (at < copy.size() && (copy[at] == '+' || copy[at] == '-')) {
    int oh = 0, om = 0, n = 0;
    if (std::sscanf(copy.c_str() + at + 1, "%2d:%2d%n", &oh, &om, &n) != 2 || n != 5 || oh > 23 ||
        om > 59) {
      return std::nullopt;
    }
    // The sign is still at `at`, so this must come before the position moves past the sign and the
    // five characters of "hh:mm".
    offset_seconds = (oh * 3600 + om * 60) * (copy[at] == '+' ? 1 : -1);
    at += 6;
  } else {
    return std::nullopt;
  }
  if (at != copy.size()) return std::nullopt;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // timegm takes the fields as UTC whatever the time zone of the machine. Local time ahead of UTC
  // has a positive offset, hence the subtraction.
  const auto seconds = static_cast<std::int64_t>(timegm(&tm)) - offset_seconds;
  return seconds * 1000 + millis;
}

json contact_json(const Contact& c) {
  return {{"id", c.id},
          {"externalId", c.external_id},
          {"name", c.name},
          {"email", optional_json(c.email)},
          {"organizationId", optional_json(c.organization_id)}};
}

json conversation_json(const Conversation& c) {
  return {{"id", c.id},
          {"groupId", c.group_id()},
          {"name", c.name},
          {"contactId", c.contact_id},
          {"organizationId", optional_json(c.organization_id)},
          {"courseId", nullptr}};
}

json message_json(const Message& m) {
  json attachments = nullptr;
  if (m.attachments) {
    // With exceptions off, stored text that is not JSON gives a discarded value. It is shown as
    // null, so one unreadable record does not fail a whole history.
    attachments = json::parse(*m.attachments, nullptr, false);
    if (attachments.is_discarded()) attachments = nullptr;
  }
  return {{"id", m.id},
          {"conversationId", m.conversation_id},
          {"text", m.text},
          {"sendTime", iso_ms(m.send_time)},
          {"senderId", optional_json(m.sender_id)},
          {"requestId", optional_json(m.request_id)},
          {"agentId", optional_json(m.agent_id)},
          {"creditsCharged", optional_json(m.credits_charged)},
          {"sourceUrl", optional_json(m.source_url)},
          {"attachments", std::move(attachments)}};
}

json history_json(const HistoryEntry& entry) {
  const auto& c = entry.conversation;
  json messages = json::array();
  for (const auto& m : entry.messages) messages.push_back(message_json(m));
  return {{"conversationId", c.id},
          {"conversationName", c.name},
          {"contactExternalId", c.contact_external_id},
          {"contactId", c.contact_id},
          {"groupId", c.group_id()},
          {"organizationId", optional_json(c.organization_id)},
          {"lastMessageAt", optional_time(c.last_message_at)},
          {"lastReadAt", optional_time(c.last_read_at)},
          {"unreadCount", entry.unread_count},
          {"messages", std::move(messages)}};
}

}  // namespace pelko::chat

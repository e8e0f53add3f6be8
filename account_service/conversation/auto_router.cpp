/*
 * Picks one agent for a question, either by scoring keywords or by reading a model's reply. For
 * scoring, choose_by_keywords runs routing_score on each agent, which adds points for every token
 * and fixed keyword found as a substring of the agent's lower-cased fields. For a model's choice,
 * master_routing_instruction lists the agents by id and read_master_choice turns the reply back
 * into an agent. Both ways answer with a position in the given vector, not an id, so the result
 * holds only for that same vector in the same order.
 */
#include "conversation/auto_router.hpp"

#include <array>
#include <cctype>

namespace pelko::chat {

namespace {

// Lower-cases ASCII and the Cyrillic capitals, which cover the languages the
// keyword list names; other characters pass unchanged.
std::string lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out += static_cast<char>(std::tolower(c));
      continue;
    }
    if (i + 1 < text.size()) {
      const auto d = static_cast<unsigned char>(text[i + 1]);
      // These small letters keep the lead byte: А is D0 90 and а is D0 B0.
      if (c == 0xD0 && d >= 0x90 && d <= 0x9F) {  // А..П
        out += static_cast<char>(0xD0);
        out += static_cast<char>(d + 0x20);
        ++i;
        continue;
      }
      // Here the small letters move to lead byte D1, so the second byte goes down instead: Р is D0
      // A0 and р is D1 80.
      if (c == 0xD0 && d >= 0xA0 && d <= 0xAF) {  // Р..Я
        out += static_cast<char>(0xD1);
        out += static_cast<char>(d - 0x20);
        ++i;
        continue;
      }
      if (c == 0xD0 && d == 0x81) {  // Ё
        out += static_cast<char>(0xD1);
        out += static_cast<char>(0x91);
        ++i;
        continue;
      }
    }
    out += static_cast<char>(c);
  }
  return out;
}

// An empty needle is found in any string, so without the first test an agent with an empty name
// would match every reply.
bool contains(const std::string& haystack, std::string_view needle) {
  return !needle.empty() && haystack.find(needle) != std::string::npos;
}

// Entries must be lower case, since they are searched in lowered text. Several are stems, so that
// word endings still match. The second entry has three letters, too short to be a token, so it
// scores only through this list.
constexpr std::array<std::string_view, 11> kKeywords = {
    "\xD0\xBF\xD1\x80\xD0\xBE\xD0\xB3\xD1\x80\xD0\xB0\xD0\xBC\xD0\xBC",  // программ
    "\xD0\xBA\xD0\xBE\xD0\xB4",                                          // код
    "\xD1\x80\xD0\xB0\xD0\xB7\xD1\x80\xD0\xB0\xD0\xB1\xD0\xBE\xD1\x82",  // разработ
    "\xD0\xB0\xD1\x80\xD1\x85\xD0\xB8\xD1\x82\xD0\xB5\xD0\xBA\xD1\x82",  // архитект
    "programming",
    "coding",
    "code",
    "software",
    "developer",
    "design",
    "\xD0\xB4\xD0\xB8\xD0\xB7\xD0\xB0\xD0\xB9\xD0\xBD",  // дизайн
};

}  // namespace

// Repeated words are kept, so a word asked twice scores twice.
std::vector<std::string> routing_tokens(std::string_view text) {
  const auto lowered = lower(text);
  std::vector<std::string> tokens;
  std::string current;
  std::size_t characters = 0;
  // The limit counts characters, not bytes: "код" takes six bytes but is three characters and is
  // dropped. The call after the loop is needed for a word that ends the text.
  const auto flush = [&] {
    if (characters >= 4) tokens.push_back(current);
    current.clear();
    characters = 0;
  };
  for (std::size_t i = 0; i < lowered.size();) {
    const auto c = static_cast<unsigned char>(lowered[i]);
    // The lead byte gives the length of the UTF-8 sequence. A stray continuation byte, or a
    // sequence cut off by the end of the text, advances by one byte so that the index never passes
    // the end.
    std::size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (i + length > lowered.size()) length = 1;
    // Every non-ASCII character counts as a letter: punctuation outside
    // ASCII is rare in questions and costs only a longer token.
    const bool word = c >= 0x80 || std::isalnum(c) != 0;
    if (word) {
      current.append(lowered, i, length);
      ++characters;
    } else {
      flush();
    }
    i += length;
  }
  flush();
  return tokens;
}

// Token and keyword points add up. For the question "code", an agent named "Coder" with the prompt
// "You write code" gets 8 + 5 from the token and 10 + 6 from the keyword, 29 from those two
// fields.
std::int64_t routing_score(std::string_view text, const AgentDetails& agent) {
  const auto instruction = lower(agent.prompt.value_or(""));
  const auto name = lower(agent.name);
  const auto model = lower(agent.model + " " + agent.provider_name);
  const auto description = lower(agent.path.value_or(""));
  std::int64_t score = 0;
  for (const auto& token : routing_tokens(text)) {
    if (contains(instruction, token)) score += 8;
    if (contains(name, token)) score += 5;
    if (contains(description, token)) score += 3;
    if (contains(model, token)) score += 2;
  }
  const auto lowered = lower(text);
  // A keyword counts only when both the question and the agent's field contain it.
  for (const auto keyword : kKeywords) {
    if (!contains(lowered, keyword)) continue;
    if (contains(instruction, keyword)) score += 10;
    if (contains(name, keyword)) score += 6;
    if (contains(description, keyword)) score += 4;
    if (contains(model, keyword)) score += 2;
  }
  return score;
}

std::optional<std::size_t> choose_by_keywords(std::string_view text,
                                              const std::vector<AgentDetails>& agents,
                                              std::optional<std::size_t> fallback) {
  if (agents.empty()) return std::nullopt;
  std::size_t best = 0;
  std::int64_t best_score = -1;
  for (std::size_t i = 0; i < agents.size(); ++i) {
    const auto score = routing_score(text, agents[i]);
    // Strictly greater, so on a tie the earlier agent stays.
    if (score > best_score) {
      best = i;
      best_score = score;
    }
  }
  if (best_score > 0) return best;
  if (fallback && *fallback < agents.size()) return fallback;
  return 0;
}

std::string master_routing_instruction(const std::vector<AgentDetails>& agents) {
  std::string text =
      "You route a user's request to the best suited assistant. Reply with the number of exactly "
      "one "
      "assistant from this list and nothing else.\n";
  for (const auto& agent : agents) {
    text += "\n" + std::to_string(agent.id) + ": " + agent.name;
    if (agent.path && !agent.path->empty()) text += " (" + *agent.path + ")";
    if (agent.prompt && !agent.prompt->empty()) {
      auto prompt = agent.prompt->substr(0, 400);
      // A line break inside a prompt would look like the start of another list entry.
      for (char& c : prompt) {
        if (c == '\n' || c == '\r') c = ' ';
      }
      text += " - " + prompt;
    }
  }
  return text;
}

std::optional<std::size_t> read_master_choice(std::string_view reply,
                                              const std::vector<AgentDetails>& agents) {
  // Numbers that are no agent's id are passed over: with ids 12 and 15, "Of the 3, 12 fits" skips
  // 3 and chooses 12.
  for (std::size_t i = 0; i < reply.size();) {
    if (!std::isdigit(static_cast<unsigned char>(reply[i]))) {
      ++i;
      continue;
    }
    std::size_t end = i;
    // Eighteen digits always fit in 64 bits, so stoll cannot throw for a long run of digits.
    while (end < reply.size() && std::isdigit(static_cast<unsigned char>(reply[end])) &&
           end - i < 18)
      ++end;
    const auto number = std::stoll(std::string(reply.substr(i, end - i)));
    for (std::size_t a = 0; a < agents.size(); ++a) {
      if (agents[a].id == number) return a;
    }
    i = end;
  }
  // Names are tried only after no number matched. The order of the list decides, not the order in
  // which the reply mentions them.
  const auto lowered = lower(reply);
  for (std::size_t a = 0; a < agents.size(); ++a) {
    if (contains(lowered, lower(agents[a].name))) return a;
  }
  return std::nullopt;
}

// Works byte by byte, so a space becomes %20 and "é" becomes %C3%A9.
std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace pelko::chat

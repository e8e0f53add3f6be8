#pragma once
// Choosing the agent for an Auto request: a keyword scorer over the agents'
// instructions, names, purposes and models, and the reading of a master
// model's choice when a real model chooses.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/account_store.hpp"

namespace pelko::chat {

// Lower-cased runs of letters and digits (any script) of 4 characters or more.
std::vector<std::string> routing_tokens(std::string_view text);

std::int64_t routing_score(std::string_view text, const AgentDetails& agent);

// Index of the first agent with the strictly highest score when that score
// is above 0; otherwise `fallback` (when in range), else 0; nullopt for none.
std::optional<std::size_t> choose_by_keywords(std::string_view text,
                                              const std::vector<AgentDetails>& agents,
                                              std::optional<std::size_t> fallback);

// The instruction that asks a master model to choose; the answer is read by
// `read_master_choice`.
std::string master_routing_instruction(const std::vector<AgentDetails>& agents);
// The agent a master model named: the first number that is one of the
// agents' ids, else the first agent whose name it mentions.
std::optional<std::size_t> read_master_choice(std::string_view reply,
                                              const std::vector<AgentDetails>& agents);

// Percent-encodes everything but unreserved characters (for header values).
std::string percent_encode(std::string_view text);

}  // namespace pelko::chat

/*
 * Builds a canned answer from the question's own text, with no network and no state kept between
 * calls. stream() picks the last user turn, has offline_answer() write the text, adds a list of
 * the attachments, estimates the token counts and hands the result out in up to four pieces.
 * offline_answer() chooses between three forms: a summary of a consensus request, the sample
 * sections whose keywords occur in the question, or an echo of the message. The same input gives
 * the same text, and each form opens with kOfflineLabel, which first_saying_line() relies on when
 * it reads offline answers back.
 */
#include "providers/offline_responder.hpp"
#include "util/text.hpp"

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>
#include <string>
#include <vector>

namespace pelko::providers {

namespace {

// A plain substring search: "program" is also found in "programming". The words are lower case, so
// the caller must pass text that is already folded.
bool mentions(const std::string& text, std::initializer_list<std::string_view> words) {
  return std::ranges::any_of(words,
                             [&](std::string_view w) { return text.find(w) != std::string::npos; });
}

// Each sample section opens with its own heading and ends in a single newline. offline_answer()
// puts one more newline between sections, which gives the blank line before the next heading.
constexpr std::string_view kTable =
    "### Markdown table\n\n"
    "| Feature | Rendered with | Try asking |\n"
    "|---|---|---|\n"
    "| Tables | GitHub-flavoured Markdown | \"show a table\" |\n"
    "| Maths | TeX, inline and display | \"show some math\" |\n"
    "| Code | highlighted fenced blocks | \"show code\" |\n"
    "| Charts | chart blocks | \"show a chart\" |\n"
    "| HTML | live sandboxed preview | \"show html\" |\n\n"
    "Text can be **bold**, *italic*, ~~struck through~~ or `inline code`, and lists work too:\n\n"
    "- [x] answers arrive whole\n"
    "- [ ] connect a real model provider\n";

constexpr std::string_view kMath =
    "### Maths\n\n"
    "Inline: the hypotenuse satisfies $a^2 + b^2 = c^2$, and Euler's identity is $e^{i\\pi} + 1 = "
    "0$.\n\n"
    "Display:\n\n"
    "$$\n"
    "\\int_0^1 x^2\\,dx = \\frac{1}{3}\n"
    "$$\n\n"
    "$$\n"
    "\\sum_{k=1}^{n} k = \\frac{n(n+1)}{2}\n"
    "$$\n";

constexpr std::string_view kCode =
    "### Code\n\n"
    "```python\n"
    "def fibonacci(n: int) -> list[int]:\n"
    "    \"\"\"The first n Fibonacci numbers.\"\"\"\n"
    "    numbers = [0, 1]\n"
    "    while len(numbers) < n:\n"
    "        numbers.append(numbers[-1] + numbers[-2])\n"
    "    return numbers[:n]\n"
    "\n"
    "print(fibonacci(10))\n"
    "```\n";

// "x" and "y" name keys of the row objects, so renaming a key such as "questions" has to be done
// in "y" and in every row together.
constexpr std::string_view kChart =
    "### Chart\n\n"
    "```chart\n"
    "{\"type\": \"bar\", \"title\": \"Questions per weekday\", \"x\": \"day\", \"y\": "
    "[\"questions\", \"answers\"],\n"
    " \"rows\": [\n"
    "  {\"day\": \"Mon\", \"questions\": 12, \"answers\": 11},\n"
    "  {\"day\": \"Tue\", \"questions\": 18, \"answers\": 18},\n"
    "  {\"day\": \"Wed\", \"questions\": 9, \"answers\": 8},\n"
    "  {\"day\": \"Thu\", \"questions\": 15, \"answers\": 15},\n"
    "  {\"day\": \"Fri\", \"questions\": 21, \"answers\": 20}\n"
    " ]}\n"
    "```\n";

constexpr std::string_view kHtml =
    "### HTML preview\n\n"
    "```html\n"
    "<!doctype html>\n"
    "<html>\n"
    "<head><style>\n"
    "  body { font-family: sans-serif; background: #18181b; color: #e4e4e7; padding: 16px; }\n"
    "  .card { border: 1px solid #3f3f46; border-radius: 12px; padding: 16px; }\n"
    "  button { background: #6b83f6; color: white; border: 0; border-radius: 8px; padding: 6px "
    "12px; }\n"
    "</style></head>\n"
    "<body>\n"
    "  <div class=\"card\">\n"
    "    <h2>Offline preview</h2>\n"
    "    <p>This page runs in a sandboxed frame.</p>\n"
    "    <button onclick=\"this.textContent = 'Clicked'\">Click me</button>\n"
    "  </div>\n"
    "</body>\n"
    "</html>\n"
    "```\n";

// Counts the steps from white space into a word, so runs of spaces and blanks at either end add
// nothing: " two  words " gives 2. The unsigned char matters, because std::isspace is undefined
// for the negative values that bytes of UTF-8 text can have as plain char.
std::size_t count_words(std::string_view text) {
  std::size_t words = 0;
  bool in_word = false;
  for (unsigned char c : text) {
    const bool space = std::isspace(c) != 0;
    if (!space && !in_word) ++words;
    in_word = !space;
  }
  return words;
}

// At most `limit` bytes, cut at a UTF-8 character boundary, on one line.
std::string excerpt(std::string_view text, std::size_t limit) {
  std::string out;
  for (char c : text) out += (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
  const auto begin = out.find_first_not_of(' ');
  // Text made only of blanks yields an empty string, which callers use to choose a wording without
  // quotation marks.
  if (begin == std::string::npos) return {};
  out = out.substr(begin, out.find_last_not_of(' ') - begin + 1);
  if (out.size() <= limit) return out;
  // out[cut] is the first byte to be dropped. While it is a UTF-8 continuation byte (10xxxxxx) the
  // cut would split a character, so it moves back: "naïve" with limit 3 has the second byte of "ï"
  // at index 3, moves to 2 and gives "na…". The ellipsis comes on top of the cut length.
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
  return out.substr(0, cut) + "\xE2\x80\xA6";
}

// A Roundtable's consensus request: the user's request, then each
// participant's contribution ("Agent <name>:" and its text), then the prompt.
constexpr std::string_view kRequestLead = "User request: ";
// Matched byte for byte, blank line included. A question without it is treated as an ordinary one.
constexpr std::string_view kContributionsLead = "\n\nAgent contributions:\n";
constexpr std::string_view kContributionSeparator = "\n\n---\n\n";
constexpr std::string_view kAgentLead = "Agent ";

struct Contribution {
  std::string agent;
  std::string said;
};

// The contribution's first line that says something: not the offline label.
std::string first_saying_line(std::string_view text) {
  // Walks the text line by line; a last line without a newline ends at the text's end. Skipping
  // the label matters because every offline answer starts with it, and the summary would otherwise
  // quote the same label for each agent.
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const auto line = text::trim(text.substr(start, end - start));
    if (!line.empty() && line != kOfflineLabel) return line;
    start = end + 1;
  }
  return {};
}

// The participants' contributions of a consensus request, or none when the
// question is not one.
std::optional<std::pair<std::string, std::vector<Contribution>>> consensus_request(
    std::string_view question) {
  // For "User request: Hi", a blank line, "Agent contributions:", then "Agent A:" with "Yes" on
  // the next line, the separator and a prompt, the result is the request "Hi" and one contribution
  // {A, Yes}. Both lead-ins must be present, or the caller gets nullopt.
  if (!question.starts_with(kRequestLead)) return std::nullopt;
  const auto lead = question.find(kContributionsLead);
  if (lead == std::string_view::npos) return std::nullopt;
  // The subtraction cannot wrap: kRequestLead holds no newline and kContributionsLead starts with
  // one, so the match lies at or after the end of the first lead-in.
  std::string request(question.substr(kRequestLead.size(), lead - kRequestLead.size()));
  std::vector<Contribution> contributions;
  std::string_view rest = question.substr(lead + kContributionsLead.size());
  // The loop ends at the closing prompt, which does not begin with "Agent ". A block without a
  // separator after it runs to the end of the text and is the last one read.
  while (rest.starts_with(kAgentLead)) {
    const auto next = rest.find(kContributionSeparator);
    const auto block = rest.substr(0, next);
    const auto colon = block.find(":\n");
    // A block with no name line ends the reading, and the contributions gathered so far are kept.
    if (colon == std::string_view::npos) break;
    contributions.push_back(
        {std::string(block.substr(kAgentLead.size(), colon - kAgentLead.size())),
         first_saying_line(block.substr(colon + 2))});
    if (next == std::string_view::npos) break;
    rest = rest.substr(next + kContributionSeparator.size());
  }
  return std::make_pair(std::move(request), std::move(contributions));
}

// Writes one bullet per contribution in the order they came, each cut to 160 bytes to keep it on
// one short line. With no contributions the bullets are missing and the closing sentence says that
// nobody answered.
std::string consensus_answer(const std::string& request,
                             const std::vector<Contribution>& contributions,
                             const std::string& agent) {
  std::string answer(kOfflineLabel);
  answer += "\n\n**" + agent + "** weighed " + std::to_string(contributions.size()) +
            (contributions.size() == 1 ? " contribution" : " contributions") + " to \xE2\x80\x9C" +
            excerpt(request, 200) + "\xE2\x80\x9D:\n\n";
  for (const auto& c : contributions) {
    answer += "- **" + c.agent +
              "**: " + (c.said.empty() ? "said nothing." : excerpt(c.said, 160)) + "\n";
  }
  answer += contributions.empty()
                ? "\nNo participant answered, so there is nothing to decide yet.\n"
                : "\nDecision: every participant only acknowledged the question, as offline agents "
                  "do; connect a model provider for a real discussion and decision.\n";
  return answer;
}

std::string size_text(std::int64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  const bool mega = bytes >= 1024 * 1024;
  // Works in tenths of a unit with integers only; adding half a unit before dividing rounds to the
  // nearest tenth. 1600 bytes give (16000 + 512) / 1024 = 16, shown as "1.6 KB".
  const auto tenths = (bytes * 10 + (mega ? 512 * 1024 : 512)) / (mega ? 1024 * 1024 : 1024);
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + (mega ? " MB" : " KB");
}

}  // namespace

std::string describe_attachments(const std::vector<AttachedFile>& files) {
  std::string text = "Attached " + std::string(files.size() == 1 ? "file" : "files") + " (" +
                     std::to_string(files.size()) + "):\n";
  for (const auto& file : files) {
    text += "- **" + file.name + "**: " + file.content_type + ", " + size_text(file.size);
    // The order decides the wording: an image passed on as a URL comes first, then an image the
    // model gets only as a note, and only other files show their first line. A file with none of
    // these is listed with name, type and size alone.
    if (!file.image_url.empty()) {
      text += ", received as an image";
    } else if (file.content_type.starts_with("image/")) {
      text += ", named in a note (this model cannot see images)";
    } else if (!file.first_line.empty()) {
      text += ", first line \xE2\x80\x9C" + excerpt(file.first_line, 120) + "\xE2\x80\x9D";
    }
    text += "\n";
  }
  return text;
}

std::string offline_answer(std::string_view question, std::string_view agent_name) {
  const std::string agent =
      agent_name.empty() ? std::string("This agent") : std::string(agent_name);
  // Checked before the keywords, because a consensus request quotes other answers. An offline
  // answer's closing hint contains "demo", which would otherwise select every sample section.
  if (const auto consensus = consensus_request(question)) {
    return consensus_answer(consensus->first, consensus->second, agent);
  }
  const auto folded = text::lower(question);
  // "demo" selects all five sections; otherwise each one is chosen by its own words, and a
  // question can match several. They appear in the fixed order below, not in the question's order.
  const bool demo = mentions(folded, {"demo"});
  std::vector<std::string_view> sections;
  if (demo || mentions(folded, {"markdown", "table"})) sections.push_back(kTable);
  if (demo || mentions(folded, {"math", "formula", "equation", "latex"})) sections.push_back(kMath);
  if (demo || mentions(folded, {"code", "program"})) sections.push_back(kCode);
  if (demo || mentions(folded, {"chart", "graph", "plot"})) sections.push_back(kChart);
  if (demo || mentions(folded, {"html"})) sections.push_back(kHtml);

  std::string answer(kOfflineLabel);
  answer += "\n\n";
  if (!sections.empty()) {
    answer += "**" + agent + "** shows what answers can contain:\n\n";
    for (std::size_t i = 0; i < sections.size(); ++i) {
      if (i > 0) answer += "\n";
      answer += sections[i];
    }
    return answer;
  }
  // No keyword matched, so the message is echoed. The word count covers the whole question, not
  // just the excerpt; an empty question gives no quotation and "0 words".
  const auto quoted = excerpt(question, 200);
  const auto words = count_words(question);
  answer += "**" + agent + "** received your message";
  answer += quoted.empty() ? std::string(".") : ": \xE2\x80\x9C" + quoted + "\xE2\x80\x9D";
  answer += " (" + std::to_string(words) + (words == 1 ? " word" : " words") + ").\n\n";
  answer +=
      "Point this agent at a model to get real answers. Ask for a *demo* to see tables, maths, "
      "code, charts and HTML previews.";
  return answer;
}

CompletionResult OfflineResponder::stream(const CompletionRequest& request,
                                          const CancelFlag& cancelled, const DeltaSink& on_delta) {
  if (cancelled && cancelled->load())
    return std::unexpected(ProviderFailure{FailureKind::cancelled, "Request cancelled."});
  const ChatTurn* asked = nullptr;
  // Searches from the newest turn backwards and stops at the first user turn. If there is none,
  // asked stays null and the answer is written for an empty question.
  for (auto it = request.messages.rbegin(); it != request.messages.rend() && !asked; ++it) {
    if (it->role == "user") asked = &*it;
  }
  Completion done;
  done.text = offline_answer(asked ? asked->content : std::string(), request.agent_name);
  if (asked && !asked->attachments.empty())
    done.text += "\n\n" + describe_attachments(asked->attachments);
  std::size_t prompt_bytes = 0;
  for (const auto& m : request.messages) prompt_bytes += turn_text(m).size();
  // A rough estimate of four bytes per token, with one added so that the count is never zero: 10
  // bytes give 10 / 4 + 1 = 3.
  done.prompt_tokens = static_cast<std::int64_t>(prompt_bytes / 4 + 1);
  done.completion_tokens = static_cast<std::int64_t>(done.text.size() / 4 + 1);
  if (on_delta) {
    // Four pieces, never cutting a UTF-8 sequence.
    constexpr std::size_t kPieces = 4;
    std::size_t at = 0;
    for (std::size_t i = 1; i <= kPieces && at < done.text.size(); ++i) {
      // Ends are computed from the whole length, so rounding does not add up: 10 bytes end at 2,
      // 5, 7 and 10. The last end is the exact size, so nothing is left over. An end inside a
      // UTF-8 character moves forward past its continuation bytes.
      std::size_t end = i == kPieces ? done.text.size() : done.text.size() * i / kPieces;
      while (end < done.text.size() && (static_cast<unsigned char>(done.text[end]) & 0xC0) == 0x80)
        ++end;
      // An end may fail to advance, as when a text under four bytes rounds down to 0 or an earlier
      // end was pushed past this one. Skipping it avoids sending an empty piece.
      if (end <= at) continue;
      // Looked at before each piece, so partial holds exactly the text already given to on_delta.
      // Once the last piece is out, the answer counts as complete.
      if (cancelled && cancelled->load()) {
        ProviderFailure stopped{FailureKind::cancelled, "Request cancelled."};
        stopped.partial = done.text.substr(0, at);
        return std::unexpected(std::move(stopped));
      }
      on_delta(std::string_view(done.text).substr(at, end - at));
      at = end;
    }
  }
  return done;
}

}  // namespace pelko::providers

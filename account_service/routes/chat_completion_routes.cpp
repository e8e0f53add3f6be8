// Completions for one agent and for Auto: the agent's instruction and
// memories go first, its provider answers, and the exchange is recorded into
// the conversation bound to the request's thread with its request id. A
// repeated request (the same id and the same thread and messages) answers the
// recorded reply without asking or charging again; a different request under
// a colliding id is a new exchange.
//
// Attachments are read from the user's own uploads before anything is
// recorded (conversation/attachments.hpp); the answer's `notices` say what
// the model could not see.
//
// A client that accepts text/event-stream gets the answer as it is written:
// server-sent events in the chat-completion chunk form, a last chunk with the
// finish reason, usage, credits and ids, then "data: [DONE]". A failure after
// the first delta is one event {"error": {...}} in the service's error form,
// and the stream ends without [DONE]. What was streamed before such a failure
// (also a hang-up) is kept in the conversation as an interrupted answer under
// "<request id>:interrupted"; nothing is charged for it.
#include <random>

#include "conversation/auto_router.hpp"
#include "conversation/chat_json.hpp"
#include "conversation/completion_input.hpp"
#include "providers/provider_factory.hpp"
#include "routes/chat_routes.hpp"
#include "routes/provider_errors.hpp"
#include "util/text.hpp"

namespace pelko {

namespace {

using nlohmann::json;
using Services = std::shared_ptr<ChatServices>;

constexpr std::size_t kMaxRequestId = 128;
constexpr std::string_view kRequestIdHeader = "X-Pelko-Request-Id";

struct Job {
  User user;
  std::int64_t organization_id = 0;
  bool automatic = false;
  std::vector<AgentDetails> candidates;  // Auto: the enabled agents, else the one agent
  std::size_t fallback = 0;              // Auto: the master model's agent, else its root
  chat::CompletionInput input;
  std::vector<chat::ReadAttachment> attached;  // the messages' files, read from the uploads
  std::string request_id;
  std::string inflight_key;
  std::optional<chat::Conversation> conversation;
  providers::CancelFlag cancelled;
  // Set when the client asked for a stream: it gets the head at the first delta.
  std::optional<http::Responder> live;
};

constexpr std::string_view kEventStream = "text/event-stream";
constexpr std::string_view kStreamDone = "data: [DONE]\n\n";
constexpr std::string_view kInterruptedSuffix = ":interrupted";

bool wants_event_stream(const http::Request& req) {
  return text::lower(req.get_header("Accept")).find(kEventStream) != std::string::npos;
}

std::string sse_event(const json& data) {
  return "data: " + data.dump(-1, ' ', false, json::error_handler_t::replace) + "\n\n";
}

json chunk_of(const json& head, json delta, json finish_reason) {
  json chunk = head;
  chunk["object"] = "chat.completion.chunk";
  chunk["choices"] = json::array(
      {{{"index", 0}, {"delta", std::move(delta)}, {"finish_reason", std::move(finish_reason)}}});
  return chunk;
}

// The last chunk: the finish reason, and what a whole answer carries besides
// its text (usage, credits, ids).
json final_chunk(const json& completion) {
  json chunk = chunk_of({{"id", completion["id"]},
                         {"created", completion["created"]},
                         {"model", completion["model"]}},
                        json::object(), "stop");
  for (const char* field :
       {"usage", "creditsCharged", "credits_charged", "requestId", "conversationId", "messageId",
        "agentId", "agentName", "organizationId", "replayed"}) {
    chunk[field] = completion[field];
  }
  if (completion.contains("notices")) chunk["notices"] = completion["notices"];
  return chunk;
}

// A finished answer in the stream form, for a streaming client whose reply
// was already made (a replay, or a repeat that waited for the first call).
// Failures keep their status and JSON error form.
http::Response as_event_stream(http::Response res) {
  if (res.status != 200) return res;
  const json completion = json::parse(res.body, nullptr, false);
  if (!completion.is_object()) return res;
  const json head = {
      {"id", completion["id"]}, {"created", completion["created"]}, {"model", completion["model"]}};
  res.body = sse_event(chunk_of(head,
                                {{"role", "assistant"},
                                 {"content", completion["choices"][0]["message"]["content"]}},
                                nullptr)) +
             sse_event(final_chunk(completion)) + std::string(kStreamDone);
  res.content_type = std::string(kEventStream);
  res.set_header("Cache-Control", "no-cache");
  return res;
}

using text::trim;

std::string random_request_id() {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id = "srv-";
  for (int i = 0; i < 32; ++i) id += kHex[random() & 15];
  return id;
}

http::Response error_response(const ApiError& error) {
  http::Response res;
  send_error(res, error);
  return res;
}

http::Response internal_response(ChatServices& s, std::string_view detail) {
  http::Response res;
  internal_error(s.ctx, res, detail);
  return res;
}

void add_routing_headers(http::Response& res, std::int64_t agent_id, std::int64_t organization_id,
                         const std::string& provider, const std::string& agent_name) {
  res.set_header("x-pelko-selected-agent-id", std::to_string(agent_id));
  res.set_header("x-pelko-selected-organization-id", std::to_string(organization_id));
  res.set_header("x-pelko-selected-provider", chat::percent_encode(provider));
  res.set_header("x-pelko-selected-agent-name", chat::percent_encode(agent_name));
}

// `notices`: what the user should know about how the question was read
// (such as images the model could not see); the field is left out when empty.
json completion_json(const chat::Exchange& e, std::optional<std::int64_t> message_id, bool replayed,
                     const std::vector<std::string>& notices = {}) {
  json body = {
      {"id", "chatcmpl-" + e.request_id},
      {"object", "chat.completion"},
      {"created", e.created_at / 1000},
      {"model", e.model},
      {"choices", json::array({{{"index", 0},
                                {"message", {{"role", "assistant"}, {"content", e.answer}}},
                                {"finish_reason", "stop"}}})},
      {"usage",
       {{"prompt_tokens", e.prompt_tokens},
        {"completion_tokens", e.completion_tokens},
        {"total_tokens", e.prompt_tokens + e.completion_tokens}}},
      {"creditsCharged", e.credits},
      {"credits_charged", e.credits},
      {"requestId", e.request_id},
      {"conversationId", e.conversation_id ? json(*e.conversation_id) : json(nullptr)},
      {"messageId", message_id ? json(*message_id) : json(nullptr)},
      {"agentId", e.agent_id},
      {"agentName", e.agent_name},
      {"organizationId", e.organization_id},
      {"replayed", replayed}};
  if (!notices.empty()) body["notices"] = notices;
  return body;
}

http::Response completion_response(const chat::Exchange& e, std::optional<std::int64_t> message_id,
                                   bool automatic, bool replayed,
                                   const std::vector<std::string>& notices = {}) {
  http::Response res;
  send_json(res, completion_json(e, message_id, replayed, notices));
  if (automatic)
    add_routing_headers(res, e.agent_id, e.organization_id, e.provider_name, e.agent_name);
  return res;
}

// The model's interaction weight from the catalog; 1 when unknown.
Result<std::int64_t> weight_of(ChatServices& s, const std::string& model) {
  auto catalog = s.ctx.store.catalog_models();
  if (!catalog) return fail(catalog.error());
  for (const auto& entry : *catalog) {
    if (entry.model_id == model) return std::max<std::int64_t>(1, entry.interaction_weight);
  }
  return 1;
}

Result<std::optional<Provider>> provider_of(ChatServices& s, const AgentDetails& agent) {
  return s.ctx.store.find_provider_by_name(agent.provider_name);
}

// Auto candidates: the project's active agents, narrowed by the settings'
// enabled list when there is one, in agent order; the fallback is the agent
// of the master model, else the root agent.
ApiResult<std::pair<std::vector<AgentDetails>, std::size_t>> auto_candidates(ChatServices& s,
                                                                             std::int64_t project) {
  auto agents = s.ctx.store.agents_of_project(project);
  if (!agents) {
    s.ctx.log("internal error: " + agents.error());
    return std::unexpected(errors::internal());
  }
  auto stored = s.ctx.store.project_settings(project);
  if (!stored) {
    s.ctx.log("internal error: " + stored.error());
    return std::unexpected(errors::internal());
  }
  json settings = *stored ? json::parse(**stored, nullptr, false) : json(nullptr);
  std::optional<std::vector<std::int64_t>> enabled;
  std::optional<std::string> master_model;
  if (settings.is_object()) {
    if (settings.contains("enabledAgentIds") && settings["enabledAgentIds"].is_array()) {
      enabled.emplace();
      for (const auto& id : settings["enabledAgentIds"]) {
        if (id.is_number_integer()) enabled->push_back(id.get<std::int64_t>());
      }
    }
    if (settings.contains("masterModelId") && settings["masterModelId"].is_number_integer()) {
      auto model = s.ctx.store.find_catalog_model(settings["masterModelId"].get<std::int64_t>());
      if (model && *model) master_model = (*model)->model_id;
    }
  }
  std::vector<AgentDetails> candidates;
  for (const auto& agent : *agents) {
    if (!agent.active) continue;
    if (enabled && std::ranges::find(*enabled, agent.id) == enabled->end()) continue;
    auto details = s.ctx.store.find_agent_in_project(project, agent.id);
    if (!details) {
      s.ctx.log("internal error: " + details.error());
      return std::unexpected(errors::internal());
    }
    if (*details) candidates.push_back(**details);
  }
  if (candidates.empty()) {
    return std::unexpected(
        ApiError{409, "no_enabled_agents", "invalid_request_error", "No enabled agents found"});
  }
  std::size_t fallback = 0;
  bool found = false;
  if (master_model) {
    for (std::size_t i = 0; i < candidates.size() && !found; ++i) {
      if (candidates[i].model == *master_model) fallback = i, found = true;
    }
  }
  for (std::size_t i = 0; i < candidates.size() && !found; ++i) {
    if (candidates[i].root) fallback = i, found = true;
  }
  return std::pair{std::move(candidates), fallback};
}

// Auto: a real master model chooses; without one, or when its answer names
// no agent, the keyword scorer does.
std::size_t choose_agent(ChatServices& s, const Job& job) {
  const auto& master = job.candidates[job.fallback];
  if (job.candidates.size() == 1) return 0;
  auto record = provider_of(s, master);
  if (record && *record && !providers::is_offline_record(**record)) {
    auto provider = providers::make_provider(**record, s.timeouts);
    providers::CompletionRequest ask{master.model,
                                     {{"system", chat::master_routing_instruction(job.candidates)},
                                      {"user", job.input.question}},
                                     master.name};
    auto answer = provider->complete(ask, job.cancelled);
    if (answer) {
      if (auto chosen = chat::read_master_choice(answer->text, job.candidates)) return *chosen;
    } else if (answer.error().kind != providers::FailureKind::cancelled) {
      s.ctx.log("auto routing: master model failed, using the keyword scorer: " +
                answer.error().message);
    }
  }
  return chat::choose_by_keywords(job.input.question, job.candidates, job.fallback)
      .value_or(job.fallback);
}

// What a stream delivered before it broke stays in the conversation, under
// its own request id so that a retry of the request still records its answer.
void keep_interrupted(ChatServices& s, const Job& job, const AgentDetails& agent,
                      const std::string& partial) {
  if (!job.conversation || trim(partial).empty()) return;
  chat::Message kept;
  kept.conversation_id = job.conversation->id;
  kept.text = trim(partial);
  kept.send_time = chat::now_ms();
  kept.request_id = job.request_id + std::string(kInterruptedSuffix);
  kept.agent_id = agent.id;
  if (auto stored = s.chats->add_message(kept); !stored)
    s.ctx.log("interrupted answer not kept: " + stored.error());
}

http::Response run_job(ChatServices& s, Job& job) {
  const auto& agent = job.candidates[job.automatic ? choose_agent(s, job) : 0];
  if (job.cancelled->load())
    return error_response(provider_error({providers::FailureKind::cancelled, "", {}}));
  auto record = provider_of(s, agent);
  if (!record) return internal_response(s, record.error());
  if (!*record) {
    return error_response(provider_missing({agent.id, agent.name}, agent.provider_name));
  }
  auto cost = weight_of(s, agent.model);
  if (!cost) return internal_response(s, cost.error());
  auto refusal = s.ledger.check(job.user.id, *cost, chat::now_ms());
  if (!refusal) return internal_response(s, refusal.error());
  if (*refusal) {
    auto res = error_response(errors::quota((*refusal)->message));
    res.set_header("Retry-After", std::to_string((*refusal)->retry_after_seconds));
    return res;
  }

  providers::CompletionRequest request;
  request.model = agent.model;
  request.agent_name = agent.name;
  if (agent.prompt && !trim(*agent.prompt).empty())
    request.messages.push_back({"system", *agent.prompt});
  auto memories = s.ctx.store.agent_memories(agent.id);
  if (!memories) return internal_response(s, memories.error());
  if (!memories->empty()) {
    std::string text = "Remember these notes from the user:";
    for (const auto& memory : *memories) text += "\n\n## " + memory.name + "\n" + memory.body;
    request.messages.push_back({"system", std::move(text)});
  }
  // Images are sized for this provider, or named for a model that cannot see them.
  auto turns = job.input.turns;
  auto notices = chat::attach_to_turns(
      turns, job.attached, {(*record)->vision, static_cast<int>((*record)->max_image_side)},
      agent.name);
  if (!notices) return error_response(notices.error());
  request.messages.insert(request.messages.end(), std::make_move_iterator(turns.begin()),
                          std::make_move_iterator(turns.end()));

  // A streaming client gets the head with the first delta, so that a
  // failure before it still answers with its own status.
  std::shared_ptr<http::BodyStream> stream;
  const json chunk_head = {{"id", "chatcmpl-" + job.request_id},
                           {"created", chat::now_ms() / 1000},
                           {"model", agent.model}};
  providers::DeltaSink on_delta;
  if (job.live) {
    on_delta = [&](std::string_view piece) {
      json delta = {{"content", piece}};
      if (!stream) {
        stream = std::make_shared<http::BodyStream>();
        http::Response head;
        head.content_type = std::string(kEventStream);
        head.set_header("Cache-Control", "no-cache");
        if (job.automatic)
          add_routing_headers(head, agent.id, agent.project_id, agent.provider_name, agent.name);
        head.stream = stream;
        (*job.live)(std::move(head));
        delta["role"] = "assistant";
      }
      // A client that has gone stops the upstream call too.
      if (!stream->write(sse_event(chunk_of(chunk_head, std::move(delta), nullptr))))
        job.cancelled->store(true);
    };
  }

  auto provider = providers::make_provider(**record, s.timeouts);
  auto answer = provider->stream(request, job.cancelled, on_delta);
  if (!answer) {
    if (answer.error().kind != providers::FailureKind::cancelled) {
      s.ctx.log("completion for agent " + std::to_string(agent.id) +
                " failed: " + answer.error().message);
    }
    const auto error = provider_error(answer.error(), {agent.id, agent.name});
    if (stream) {
      keep_interrupted(s, job, agent, answer.error().partial);
      stream->write(sse_event(error_body(error)));
      stream->end();
    }
    return error_response(error);
  }

  chat::Exchange exchange;
  exchange.owner_id = job.user.id;
  exchange.request_id = job.request_id;
  exchange.request_digest = job.input.digest;
  exchange.agent_id = agent.id;
  exchange.organization_id = agent.project_id;
  exchange.agent_name = agent.name;
  exchange.provider_name = agent.provider_name;
  exchange.model = agent.model;
  exchange.answer = trim(answer->text);
  exchange.credits = *cost;
  exchange.prompt_tokens = answer->prompt_tokens;
  exchange.completion_tokens = answer->completion_tokens;
  exchange.created_at = chat::now_ms();
  std::optional<chat::Message> question;
  std::optional<chat::Message> reply;
  if (job.conversation) {
    exchange.conversation_id = job.conversation->id;
    chat::Message q;
    q.conversation_id = job.conversation->id;
    q.sender_id = job.conversation->contact_id;
    q.from_user = true;
    q.text = job.input.question;
    q.send_time = exchange.created_at;
    q.request_id = job.request_id;
    q.request_digest = job.input.digest;
    q.attachments = job.input.attachments;
    question = q;
    chat::Message a;
    a.conversation_id = job.conversation->id;
    a.text = exchange.answer;
    a.send_time = exchange.created_at;
    a.request_id = job.request_id;
    a.request_digest = job.input.digest;
    a.agent_id = agent.id;
    a.credits_charged = exchange.credits;
    reply = a;
  }
  auto recorded = s.chats->record_exchange(exchange, question, reply);
  if (!recorded) return internal_response(s, recorded.error());
  if (!recorded->fresh) {
    // Another instance recorded this request first: its reply is the answer.
    auto earlier = s.chats->find_exchange(job.user.id, job.request_id, job.input.digest);
    if (!earlier || !*earlier)
      return internal_response(s, earlier ? "exchange vanished" : earlier.error());
    auto res = completion_response(**earlier, std::nullopt, job.automatic, true);
    if (stream) {
      stream->write(sse_event(final_chunk(json::parse(res.body))) + std::string(kStreamDone));
      stream->end();
    }
    return res;
  }
  if (auto charged = s.ledger.charged(job.user.id, exchange.credits, exchange.created_at);
      !charged) {
    s.ctx.log("credits for user " + std::to_string(job.user.id) +
              " not charged: " + charged.error());
  }
  if (stream) {
    stream->write(
        sse_event(final_chunk(completion_json(exchange, recorded->answer_id, false, *notices))) +
        std::string(kStreamDone));
    stream->end();
  }
  return completion_response(exchange, recorded->answer_id, job.automatic, false, *notices);
}

// Everything that can be checked before the model is asked; then the job
// runs here (offline) or on the upstream pool.
void handle(const Services& services, http::Request req, http::Responder done, bool automatic) {
  auto& s = *services;
  auto user = current_user(s.ctx, req);
  if (!user) return done(internal_response(s, user.error()));
  if (!*user) return done(error_response(errors::unauthorized()));

  const auto organization = parse_positive_id(req.query_param("organizationId").value_or(""));
  if (!organization) {
    return done(error_response(
        errors::invalid_request("Query field \"organizationId\" must be a positive id.")));
  }
  if (auto member = require_member(s.ctx, *organization, (*user)->id); !member)
    return done(error_response(member.error()));

  auto body = read_json_object(req, s.ctx.config.max_json_body_bytes);
  if (!body) return done(error_response(body.error()));
  const bool wants_stream = wants_event_stream(req);
  auto input = chat::read_completion_input(*body, wants_stream);
  if (!input) return done(error_response(input.error()));

  auto request_id = trim(req.get_header(kRequestIdHeader));
  if (request_id.size() > kMaxRequestId ||
      std::ranges::any_of(request_id, [](unsigned char c) { return c < 0x21 || c > 0x7e; })) {
    return done(error_response(errors::invalid_request(
        "Header X-Pelko-Request-Id must be at most 128 visible ASCII characters.")));
  }
  if (request_id.empty()) request_id = random_request_id();

  Job job;
  job.user = **user;
  job.organization_id = *organization;
  job.automatic = automatic;
  job.input = std::move(*input);
  job.request_id = request_id;
  job.inflight_key = std::to_string(job.user.id) + "\n" + request_id + "\n" + job.input.digest;

  if (automatic) {
    auto candidates = auto_candidates(s, *organization);
    if (!candidates) return done(error_response(candidates.error()));
    job.candidates = std::move(candidates->first);
    job.fallback = candidates->second;
  } else {
    const auto agent_id = parse_positive_id(req.query_param("agentId").value_or(""));
    if (!agent_id)
      return done(error_response(
          errors::invalid_request("Query field \"agentId\" must be a positive id.")));
    auto agent = s.ctx.store.find_agent_in_project(*organization, *agent_id);
    if (!agent) return done(internal_response(s, agent.error()));
    if (!*agent) return done(error_response(errors::not_found()));
    if (!(*agent)->active) {
      return done(
          error_response({409, "agent_disabled", "invalid_request_error", "Agent is disabled."}));
    }
    job.candidates.push_back(**agent);
  }

  // A request answered before answers the same reply; one still running
  // answers both callers when it ends.
  auto earlier = s.chats->find_exchange(job.user.id, request_id, job.input.digest);
  if (!earlier) return done(internal_response(s, earlier.error()));
  if (*earlier) {
    auto res = completion_response(**earlier, std::nullopt, automatic, true);
    return done(wants_stream ? as_event_stream(std::move(res)) : std::move(res));
  }
  http::Responder waiter = done;
  if (wants_stream) {
    // A repeat that waits gets the finished answer in the stream form; this
    // call streams through `live`, and its waiter's answer is then ignored.
    waiter = http::Responder([done](http::Response res) { done(as_event_stream(std::move(res))); });
    job.live = done;
  }
  // The files are read before anything is recorded: an address that is not
  // the user's upload, or a file no model can read, is refused whole.
  if (!job.input.attachment_refs.empty()) {
    auto attached = chat::read_attachments(
        job.input.attachment_refs,
        {*s.uploads, s.ctx.config.uploads_dir, job.user.id, public_base(s.ctx, req)});
    if (!attached) {
      if (attached.error().status >= 500) s.ctx.log("attachments not read for a completion");
      return done(error_response(attached.error()));
    }
    job.attached = std::move(*attached);
  }
  if (!s.inflight.begin(job.inflight_key, std::move(waiter))) return;

  if (!job.input.thread_key.empty()) {
    auto conversation = s.chats->conversation_for_thread(job.user.id, job.input.thread_key);
    if (!conversation)
      return s.inflight.finish(job.inflight_key, internal_response(s, conversation.error()));
    job.conversation = *conversation;
  }
  // The question is kept at once, so a restart before the answer finds it
  // in the history and asks again with the same request id.
  if (job.conversation) {
    chat::Message question;
    question.conversation_id = job.conversation->id;
    question.sender_id = job.conversation->contact_id;
    question.from_user = true;
    question.text = job.input.question;
    question.send_time = chat::now_ms();
    question.request_id = job.request_id;
    question.request_digest = job.input.digest;
    question.attachments = job.input.attachments;
    if (auto stored = s.chats->add_message(question); !stored) {
      return s.inflight.finish(job.inflight_key, internal_response(s, stored.error()));
    }
  }

  job.cancelled = s.track(req.cancelled ? req.cancelled : providers::make_cancel_flag());
  bool offline_only = true;
  for (const auto& agent : job.candidates) {
    auto record = provider_of(s, agent);
    if (!record || !*record || !providers::is_offline_record(**record)) offline_only = false;
  }
  // The pool is joined before the services end, so the plain pointer
  // outlives every job.
  auto run = [services = services.get(), job = std::move(job)]() mutable {
    auto response = run_job(*services, job);
    services->untrack(job.cancelled);
    services->inflight.finish(job.inflight_key, response);
  };
  if (offline_only) return run();
  services->upstream.post(std::move(run));
}

}  // namespace

void register_completion_routes(Router& router, Services services) {
  router.add_async("POST", "/api/pelko-api/chat/completions",
                   [services](http::Request req, http::Responder done) {
                     handle(services, std::move(req), std::move(done), false);
                   });
  router.add_async("POST", "/api/pelko-api/chat/auto-completions",
                   [services](http::Request req, http::Responder done) {
                     handle(services, std::move(req), std::move(done), true);
                   });
}

}  // namespace pelko

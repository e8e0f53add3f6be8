// Voice input: the recording is checked to be audio and handed to the
// configured OpenAI-compatible transcription endpoint; the answer is the
// recognised text. Without an endpoint the service says so plainly.
#include "files/content_check.hpp"
#include "files/multipart.hpp"
#include "files/transcription_client.hpp"
#include "routes/account_services.hpp"
#include "routes/files_routes.hpp"

namespace pelko {

namespace {

using Services = std::shared_ptr<FilesServices>;

ApiError not_configured() {
  return errors::not_configured("transcription_not_configured",
                                "Voice transcription is not configured on this account service.");
}

ApiError not_audio() {
  return {415, "unsupported_file_type", "invalid_request_error",
          "The recording must be audio (WebM, MP4, Ogg, MPEG or WAV)."};
}

// Only a timeout gets its own status, 504. Every other failure kind, including a cancelled call,
// falls through to 502. The failure's message goes to the client unchanged in both cases.
ApiError upstream_failed(const files::TranscriptionFailure& failure) {
  if (failure.kind == files::TranscriptionFailureKind::timeout) {
    return {504, "transcription_timeout", "upstream_error", failure.message};
  }
  return {502, "transcription_failed", "upstream_error", failure.message};
}

// Wraps an error in a complete response, because the asynchronous route answers by passing a whole
// response to its responder.
http::Response error_response(const ApiError& error) {
  http::Response res;
  send_error(res, error);
  return res;
}

// Runs the cheap checks first and queues the upstream call only for a recording that passes them.
// Each return path hands exactly one response to the responder, so a new early exit must do so
// too.
void post_transcription(const Services& s, http::Request req, http::Responder done) {
  auto user = current_user(s->ctx, req);
  // The result has two layers: a failed lookup is an internal error, while a successful lookup
  // that finds nobody is a 401.
  if (!user) {
    http::Response res;
    internal_error(s->ctx, res, user.error());
    return done(std::move(res));
  }
  if (!*user) return done(error_response(errors::unauthorized()));
  const Config& config = s->ctx.config;
  if (config.transcription_base_url.empty()) return done(error_response(not_configured()));

  const auto boundary = files::form_boundary(req.get_header("Content-Type"));
  if (!boundary) {
    return done(error_response({415, "unsupported_media_type", "invalid_request_error",
                                "Send the recording as multipart/form-data."}));
  }
  // The parts are views into the body; both travel together to the worker.
  auto body = std::make_shared<std::string>(std::move(req.body));
  // Parsing must follow the move into the shared string. Views taken from the request body
  // beforehand could dangle, since a short string keeps its bytes inside the string object itself.
  auto parts = files::parse_form(*body, *boundary);
  if (!parts)
    return done(error_response(errors::invalid_request("The multipart form is malformed.")));
  const auto* file = files::find_part(*parts, "file");
  if (file == nullptr || file->data.empty()) {
    return done(error_response(
        errors::invalid_request("Form field \"file\" with a recording is required.")));
  }
  // The type comes from the bytes themselves; the content type declared in the form part is not
  // consulted, and the detected one is sent upstream.
  const auto audio_type = files::sniff_audio(file->data);
  if (!audio_type) return done(error_response(not_audio()));

  files::TranscriptionRequest upstream;
  upstream.base_url = config.transcription_base_url;
  upstream.api_key = s->transcription_key;
  upstream.model = config.transcription_model;
  upstream.filename = files::display_name(file->filename.value_or("recording"));
  upstream.content_type = *audio_type;
  upstream.audio = file->data;
  upstream.connect_timeout = std::chrono::milliseconds(config.provider_connect_timeout_ms);
  upstream.timeout = std::chrono::milliseconds(config.transcription_timeout_ms);
  upstream.cancelled = req.cancelled;
  // The task copies both shared pointers, so the services and the recording's bytes stay alive
  // after this function has returned and until the worker is finished.
  s->upstream.post([s, body, upstream = std::move(upstream), done = std::move(done)] {
    auto text = files::transcribe(upstream);
    if (!text) {
      // A cancelled call is kept out of the log, yet it still answers through the responder like
      // the other failures.
      if (text.error().kind != files::TranscriptionFailureKind::cancelled) {
        s->ctx.log("transcription failed: " + text.error().message);
      }
      return done(error_response(upstream_failed(text.error())));
    }
    http::Response res;
    send_json(res, {{"text", *text}});
    done(std::move(res));
  });
}

}  // namespace

void register_transcription_routes(Router& router, Services services) {
  router.add_async("POST", "/api/pelko-api/voice/transcriptions",
                   [services](http::Request req, http::Responder done) {
                     // The captured pointer keeps the services alive for as long as the route
                     // exists.
                     post_transcription(services, std::move(req), std::move(done));
                   },
                   {http::BodyClass::upload});
}

}  // namespace pelko

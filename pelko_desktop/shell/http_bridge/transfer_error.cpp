/*
 * Turns a libcurl result code into a stable failure kind, and that kind into what the page is
 * told. transfer_error() classifies the code through kind_of(), then stores the kind with its
 * fixed wording and the caller's detail string. command_error() later folds the eight kinds into
 * five page-level failures and carries wording and detail over unchanged. No state is kept, so no
 * call depends on an earlier one.
 */
#include "shell/http_bridge/transfer_error.hpp"

#include <string>

namespace pelko {

std::string_view transfer_error_text(TransferErrorKind kind) {
  switch (kind) {
    case TransferErrorKind::HostNotFound:
      return protocol::kHostNotFoundMessage;
    case TransferErrorKind::ConnectRefused:
      return protocol::kConnectRefusedMessage;
    case TransferErrorKind::ConnectTimedOut:
      return protocol::kConnectTimedOutMessage;
    case TransferErrorKind::TimedOut:
      return protocol::kTimedOutMessage;
    case TransferErrorKind::SecureConnection:
      return protocol::kSecureConnectionMessage;
    case TransferErrorKind::ConnectionLost:
      return protocol::kConnectionLostMessage;
    case TransferErrorKind::BadResponse:
      return protocol::kBadResponseMessage;
    case TransferErrorKind::Failed:
      break;
  }
  // Failed gets here through its break. With no default label, the compiler can warn when a new
  // kind has no text.
  return protocol::kTransferFailedMessage;
}

CommandError command_error(const TransferError& error) {
  // Io stands for kinds without a page-level counterpart: ConnectionLost, BadResponse and Failed
  // leave it unchanged.
  FailureKind kind = FailureKind::Io;
  switch (error.kind) {
    case TransferErrorKind::HostNotFound:
      kind = FailureKind::Dns;
      break;
    case TransferErrorKind::ConnectRefused:
      kind = FailureKind::Connect;
      break;
    case TransferErrorKind::ConnectTimedOut:
    case TransferErrorKind::TimedOut:
      kind = FailureKind::Timeout;
      break;
    case TransferErrorKind::SecureConnection:
      kind = FailureKind::Tls;
      break;
    case TransferErrorKind::ConnectionLost:
    case TransferErrorKind::BadResponse:
    case TransferErrorKind::Failed:
      break;
  }
  return {kind, error.message, error.detail};
}

namespace {

TransferErrorKind kind_of(CURLcode code, bool connected) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return TransferErrorKind::HostNotFound;
    case CURLE_COULDNT_CONNECT:
      return TransferErrorKind::ConnectRefused;
    case CURLE_OPERATION_TIMEDOUT:
      // libcurl has one time-out code for both phases, so `connected` decides: false gives
      // ConnectTimedOut, true gives TimedOut. The page sees Timeout for both, with different
      // wording.
      return connected ? TransferErrorKind::TimedOut : TransferErrorKind::ConnectTimedOut;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_USE_SSL_FAILED:
      return TransferErrorKind::SecureConnection;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return TransferErrorKind::ConnectionLost;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
      return TransferErrorKind::BadResponse;
    default:
      return TransferErrorKind::Failed;
  }
}

}  // namespace

TransferError transfer_error(CURLcode code, bool connected, std::string_view detail) {
  const TransferErrorKind kind = kind_of(code, connected);
  // Both texts are copied into strings, so the result does not depend on how long `detail` lives.
  return TransferError{kind, std::string(transfer_error_text(kind)), std::string(detail)};
}

}  // namespace pelko

#include "shell/http_bridge/transfer_error.hpp"

#include <string>

namespace pelko {

std::string_view transfer_error_text(TransferErrorKind kind) {
  switch (kind) {
    case TransferErrorKind::HostNotFound:
      return "error sending request: the server's name was not found";
    case TransferErrorKind::ConnectRefused:
      return "error sending request: the server refused the connection";
    case TransferErrorKind::ConnectTimedOut:
      return "error sending request: connecting to the server timed out";
    case TransferErrorKind::TimedOut:
      return "error sending request: the server did not answer in time";
    case TransferErrorKind::SecureConnection:
      return "error sending request: the secure connection failed";
    case TransferErrorKind::ConnectionLost:
      return "error sending request: the connection was lost";
    case TransferErrorKind::BadResponse:
      return "error sending request: the server's answer is not valid HTTP";
    case TransferErrorKind::Failed:
      break;
  }
  return "error sending request";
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
  return TransferError{kind, std::string(transfer_error_text(kind)), std::string(detail)};
}

}  // namespace pelko

#pragma once
// Why a request failed, as a stable kind with our own text: the page and the
// tests see the same words on every machine, whatever libcurl's version says.
#include <string_view>

#include <curl/curl.h>

#include "core/page_protocol.hpp"
#include "pelko/error.hpp"

namespace pelko {

enum class TransferErrorKind {
  HostNotFound,
  ConnectRefused,    // nothing listens, or the connection was turned away
  ConnectTimedOut,   // no connection within the connect time-out
  TimedOut,          // connected, then no answer in time
  SecureConnection,  // TLS handshake or certificate
  ConnectionLost,    // the connection broke before the answer was complete
  BadResponse,       // the server's answer is not valid HTTP
  Failed,            // anything else
};

using TransferError = Error<TransferErrorKind>;

std::string_view transfer_error_text(TransferErrorKind kind);

// `connected`: whether a connection was made before the failure, which tells
// a connect time-out from a later one. `detail` is libcurl's own text, kept
// for the log only.
TransferError transfer_error(CURLcode code, bool connected, std::string_view detail);

// The failure the page receives for it: timeout, connect, dns, tls or io.
CommandError command_error(const TransferError& error);

}  // namespace pelko

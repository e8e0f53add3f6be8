#pragma once
// Small wrappers over OpenSSL and libsodium for the sign-in checks.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelko {

using Digest256 = std::array<unsigned char, 32>;

Digest256 sha256(std::string_view data);
Digest256 hmac_sha256(std::string_view key, std::string_view data);
std::string to_hex(const unsigned char* data, std::size_t size);
inline std::string to_hex(const Digest256& digest) { return to_hex(digest.data(), digest.size()); }
// Lower- or upper-case hex; nullopt for anything else.
std::optional<std::string> from_hex(std::string_view hex);

// Equal length and equal bytes, in time that depends only on the length.
bool constant_time_equal(std::string_view a, std::string_view b);

// Unpadded or padded base64url; nullopt on any other character.
std::optional<std::string> base64url_decode(std::string_view text);
std::string base64url_encode(std::string_view bytes);
std::optional<std::string> base64_decode(std::string_view text);

// `bytes` random bytes as unpadded base64url.
std::string random_token(std::size_t bytes);
// A random UUID (version 4), lower case.
std::string random_uuid();
// BLAKE2b-256 of `text` as hex, for tokens that are stored as digests.
std::string token_digest(std::string_view text);

bool valid_utf8(std::string_view text);

}  // namespace pelko

#include "auth/sessions.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>

#include "store/time.hpp"

namespace pelko {

namespace {

constexpr std::size_t kTokenBytes = 32;
// Unpadded base64url of 32 bytes.
constexpr std::size_t kTokenChars = 43;

}  // namespace

std::string SessionManager::digest(std::string_view token) {
  unsigned char hash[crypto_generichash_BYTES];
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(token.data()),
                     token.size(), nullptr, 0);
  // Plain hex: the digest is a lookup key whose every use takes time that
  // depends on it anyway, so sodium's constant-time encoder (most of this
  // function's cost) buys nothing here.
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex(sizeof hash * 2, '\0');
  for (std::size_t i = 0; i < sizeof hash; ++i) {
    hex[2 * i] = kHex[hash[i] >> 4];
    hex[2 * i + 1] = kHex[hash[i] & 0xf];
  }
  return hex;
}

bool SessionManager::well_formed(std::string_view token) {
  static constexpr auto kAlphabet = [] {
    std::array<bool, 256> allowed{};
    for (int c = 'A'; c <= 'Z'; ++c) allowed[c] = true;
    for (int c = 'a'; c <= 'z'; ++c) allowed[c] = true;
    for (int c = '0'; c <= '9'; ++c) allowed[c] = true;
    allowed['-'] = allowed['_'] = true;
    return allowed;
  }();
  return token.size() == kTokenChars &&
         std::ranges::all_of(token, [](unsigned char c) { return kAlphabet[c]; });
}

Result<NewSession> SessionManager::create(std::int64_t user_id) {
  unsigned char raw[kTokenBytes];
  randombytes_buf(raw, sizeof raw);
  char encoded[sodium_base64_ENCODED_LEN(kTokenBytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
  sodium_bin2base64(encoded, sizeof encoded, raw, sizeof raw,
                    sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  sodium_memzero(raw, sizeof raw);
  NewSession session{encoded, unix_now() + ttl_.count()};
  const SessionRecord record{digest(session.token), user_id, unix_now(), session.expires_at};
  if (auto stored = store_.create_session(record); !stored) return fail(stored.error());
  return session;
}

Result<std::optional<User>> SessionManager::resolve(std::string_view token) {
  if (!well_formed(token)) return std::optional<User>{};
  const auto hash = digest(token);
  auto found = store_.find_session_with_user(hash);
  if (!found) return fail(found.error());
  if (!*found) return std::optional<User>{};
  const auto& session = (*found)->session;
  // The lookup already matched on the digest; compare again in constant time
  // so that no index or collation quirk can let a near-match through.
  static_assert(crypto_generichash_BYTES * 2 == crypto_verify_64_BYTES);
  if (session.token_hash.size() != hash.size() ||
      crypto_verify_64(reinterpret_cast<const unsigned char*>(session.token_hash.data()),
                       reinterpret_cast<const unsigned char*>(hash.data())) != 0) {
    return std::optional<User>{};
  }
  if (session.expires_at <= unix_now()) {
    (void)store_.delete_session(hash);
    return std::optional<User>{};
  }
  return std::optional<User>{std::move((*found)->user)};
}

Status SessionManager::revoke(std::string_view token) {
  if (!well_formed(token)) return {};
  return store_.delete_session(digest(token));
}

}  // namespace pelko

# The sign-in checks that need no HTTP types or store: Telegram and Google
# verification, codes, limits, password policy, mail. A library of their own
# so they build and test apart from the service.
find_package(OpenSSL REQUIRED)
pkg_check_modules(PELKO_CHECKS_SODIUM REQUIRED IMPORTED_TARGET libsodium)
add_library(pelko_sign_in_checks STATIC
  ${CMAKE_CURRENT_LIST_DIR}/code_delivery.cpp
  ${CMAKE_CURRENT_LIST_DIR}/crypto.cpp
  ${CMAKE_CURRENT_LIST_DIR}/google_id_token.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mail.cpp
  ${CMAKE_CURRENT_LIST_DIR}/password_policy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rate_limiter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/second_factor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/telegram_auth.cpp
)
target_include_directories(pelko_sign_in_checks PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(pelko_sign_in_checks PUBLIC
  pelko_common
  pelko_boost_url
  OpenSSL::Crypto
  pelko_outbound
  PkgConfig::PELKO_CHECKS_SODIUM
  nlohmann_json::nlohmann_json
  Threads::Threads)

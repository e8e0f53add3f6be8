# The outbound HTTP client every upstream call goes through (see
# outbound/http_client.hpp): providers, transcription, Telegram delivery.
pkg_check_modules(PELKO_OUTBOUND_CURL REQUIRED IMPORTED_TARGET libcurl)
add_library(pelko_outbound STATIC ${CMAKE_CURRENT_LIST_DIR}/http_client.cpp)
target_include_directories(pelko_outbound PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(pelko_outbound PUBLIC pelko_common PkgConfig::PELKO_OUTBOUND_CURL)

# Compiler settings of the fuzz build. Every source in it is instrumented for
# coverage and checked by AddressSanitizer and UndefinedBehaviorSanitizer; any
# report stops the run, so a fault cannot scroll past unnoticed.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "PELKO_FUZZ needs clang (libFuzzer), e.g. -DCMAKE_CXX_COMPILER=clang++-19")
endif()
# -O1 with line tables: quick to build, and stack traces still name the line.
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1")
set(PELKO_SANITIZERS address,undefined)
add_compile_options(-fsanitize=fuzzer-no-link,${PELKO_SANITIZERS} -fno-sanitize-recover=all
                    -fno-omit-frame-pointer -gline-tables-only)

# nlohmann/json is most of each file's compile time: one precompiled header,
# built once and shared by every fuzz target and parser library.
add_library(pelko_fuzz_pch OBJECT ${CMAKE_CURRENT_LIST_DIR}/fuzz_pch.cpp)
target_link_libraries(pelko_fuzz_pch PRIVATE nlohmann_json::nlohmann_json)
target_precompile_headers(pelko_fuzz_pch PRIVATE <nlohmann/json.hpp> <string> <vector> <map>
                          <optional> <expected>)
function(pelko_fuzz_use_pch target)
  target_precompile_headers(${target} REUSE_FROM pelko_fuzz_pch)
endfunction()

# pelko_fuzz_target(<name> SOURCES <files>... [LIBRARIES <targets>...]
#                   [CORPUS <folder>] [DICTS <files>...])
# One libFuzzer executable. Its seed corpus (default corpus/<name without
# "_fuzzer">) and dictionaries stay next to its source; scripts/fuzz.sh finds
# them through the list written here, one line per fuzzer:
# "<name> <corpus> <dictionary>...".
set(PELKO_FUZZ_TARGETS_FILE ${PROJECT_BINARY_DIR}/fuzz-targets.txt)
file(WRITE ${PELKO_FUZZ_TARGETS_FILE} "")
function(pelko_fuzz_target name)
  cmake_parse_arguments(FUZZ "" "CORPUS" "SOURCES;LIBRARIES;DICTS" ${ARGN})
  add_executable(${name} ${FUZZ_SOURCES})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,${PELKO_SANITIZERS})
  target_link_libraries(${name} PRIVATE pelko_common ${FUZZ_LIBRARIES})
  pelko_fuzz_use_pch(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzzers)
  if(NOT FUZZ_CORPUS)
    string(REGEX REPLACE "_fuzzer$" "" FUZZ_CORPUS "corpus/${name}")
  endif()
  set(line "${name} ${CMAKE_CURRENT_SOURCE_DIR}/${FUZZ_CORPUS}")
  foreach(dict IN LISTS FUZZ_DICTS)
    string(APPEND line " ${CMAKE_CURRENT_SOURCE_DIR}/${dict}")
  endforeach()
  file(APPEND ${PELKO_FUZZ_TARGETS_FILE} "${line}\n")
endfunction()

# The target VersionQueryFuzzer: the version lookup under libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, with the project's language level and warnings. Needs clang.
# ZENTAVO_SOURCE_DIR is the project's source folder; ZENTAVO_WERROR as in the project.
add_executable(VersionQueryFuzzer
  ${ZENTAVO_SOURCE_DIR}/tests/fuzz/VersionQueryFuzzer.cpp
  ${ZENTAVO_SOURCE_DIR}/support/VersionInfo.cpp
)
target_include_directories(VersionQueryFuzzer PRIVATE ${ZENTAVO_SOURCE_DIR})
set_target_properties(VersionQueryFuzzer PROPERTIES
  CXX_STANDARD 20
  CXX_STANDARD_REQUIRED ON
  CXX_EXTENSIONS OFF
  AUTOMOC OFF
  AUTOUIC OFF
)
target_compile_options(VersionQueryFuzzer PRIVATE
  -g -O1 -Wall -Wextra $<$<BOOL:${ZENTAVO_WERROR}>:-Werror>
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
target_link_options(VersionQueryFuzzer PRIVATE -fsanitize=fuzzer,address,undefined)

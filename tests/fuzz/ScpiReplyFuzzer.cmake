# The target ScpiReplyFuzzer: the network card's reply parser under libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer. Needs clang; ZENTAVO_SOURCE_DIR and ZENTAVO_WERROR as for the
# version lookup's fuzzer beside it.
add_executable(ScpiReplyFuzzer
  ${ZENTAVO_SOURCE_DIR}/tests/fuzz/ScpiReplyFuzzer.cpp
  ${ZENTAVO_SOURCE_DIR}/devicelib/network/ScpiReply.cpp
  ${ZENTAVO_SOURCE_DIR}/common/WholeNumber.cpp
)
target_include_directories(ScpiReplyFuzzer PRIVATE ${ZENTAVO_SOURCE_DIR})
set_target_properties(ScpiReplyFuzzer PROPERTIES
  CXX_STANDARD 20
  CXX_STANDARD_REQUIRED ON
  CXX_EXTENSIONS OFF
  AUTOMOC OFF
  AUTOUIC OFF
)
target_compile_options(ScpiReplyFuzzer PRIVATE
  -g -O1 -Wall -Wextra $<$<BOOL:${ZENTAVO_WERROR}>:-Werror>
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
target_link_options(ScpiReplyFuzzer PRIVATE -fsanitize=fuzzer,address,undefined)

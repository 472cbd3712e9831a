# The device library's functions, read from their one declaration, and how a device library is built.
#
# contract/ZentavoLibrary.h is the one list: every line there that starts with ZENTAVO_API
# declares one function. From it come each library's version script, its exports check and
# the test libraries that lack one function. Every library defines the functions with the same
# one file, devicelib/CardExports.cpp, over a Card of its own (MakeCard()). A new function needs
# its declaration there, its definition in that file and, where it needs the card, a method of
# the Card interface.

set(ZENTAVO_DEVICE_HEADER "${PROJECT_SOURCE_DIR}/contract/ZentavoLibrary.h")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${ZENTAVO_DEVICE_HEADER}")

file(STRINGS "${ZENTAVO_DEVICE_HEADER}" zentavo_declarations REGEX "^ZENTAVO_API ")
set(ZENTAVO_DEVICE_FUNCTIONS)
foreach(declaration IN LISTS zentavo_declarations)
  if(NOT declaration MATCHES "([A-Za-z_][A-Za-z0-9_]*) *\\(")
    message(FATAL_ERROR "${ZENTAVO_DEVICE_HEADER}: no function name in '${declaration}'")
  endif()
  list(APPEND ZENTAVO_DEVICE_FUNCTIONS ${CMAKE_MATCH_1})
endforeach()
if(NOT ZENTAVO_DEVICE_FUNCTIONS)
  message(FATAL_ERROR "${ZENTAVO_DEVICE_HEADER} declares no ZENTAVO_API function")
endif()

# What our card libraries add to the ten (contract/CardHolder.h, contract/HeldOutputs.h and
# contract/CardSerial.h, a line starting with ZENTAVO_OPTIONAL_API each): exported by every library built here, also one
# WITHOUT a device function, and never needed by the program, which refers to them weakly.
set(ZENTAVO_OPTIONAL_HEADERS
  "${PROJECT_SOURCE_DIR}/contract/CardHolder.h"
  "${PROJECT_SOURCE_DIR}/contract/HeldOutputs.h"
  "${PROJECT_SOURCE_DIR}/contract/CardSerial.h")
set(ZENTAVO_OPTIONAL_DEVICE_FUNCTIONS)
foreach(optional_header IN LISTS ZENTAVO_OPTIONAL_HEADERS)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${optional_header}")
  file(STRINGS "${optional_header}" zentavo_optional_declarations
       REGEX "^ZENTAVO_OPTIONAL_API ")
  foreach(declaration IN LISTS zentavo_optional_declarations)
    if(NOT declaration MATCHES "([A-Za-z_][A-Za-z0-9_]*) *\\(")
      message(FATAL_ERROR "${optional_header}: no function name in '${declaration}'")
    endif()
    list(APPEND ZENTAVO_OPTIONAL_DEVICE_FUNCTIONS ${CMAKE_MATCH_1})
  endforeach()
endforeach()

# zentavo_card_part(<target>)
#
# A static library that goes into card libraries: plain C++, so the project-wide moc and uic
# passes have nothing to do; position-independent, to be linked into a shared library; and its
# symbols hidden, so that a card library exports nothing of it.
function(zentavo_card_part target)
  set_target_properties(${target} PROPERTIES
    AUTOMOC OFF
    AUTOUIC OFF
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
endfunction()

set(ZENTAVO_CHECK_EXPORTS_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/CheckDeviceLibraryExports.cmake")

# zentavo_device_library(<target> SOURCES <file>... [LINK_LIBRARIES <library>...]
#                        [WITHOUT <function>])
#
# A shared library libZentavo.so.1 that exports exactly the device functions (all but
# WITHOUT, for tests of a library that lacks one) and the optional ones, nothing else, needs no RUNPATH, and,
# unless WITHOUT is given, has a test <target>Exports (label unit) that checks its exports.
function(zentavo_device_library target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "WITHOUT" "SOURCES;LINK_LIBRARIES")
  if(ARG_UNPARSED_ARGUMENTS OR NOT ARG_SOURCES)
    message(FATAL_ERROR "zentavo_device_library(${target} SOURCES ... [LINK_LIBRARIES ...] "
                        "[WITHOUT function]): unexpected '${ARG_UNPARSED_ARGUMENTS}'")
  endif()
  set(exported ${ZENTAVO_DEVICE_FUNCTIONS})
  if(ARG_WITHOUT)
    if(NOT ARG_WITHOUT IN_LIST exported)
      message(FATAL_ERROR "zentavo_device_library: '${ARG_WITHOUT}' is no device function")
    endif()
    list(REMOVE_ITEM exported ${ARG_WITHOUT})
  endif()
  list(APPEND exported ${ZENTAVO_OPTIONAL_DEVICE_FUNCTIONS})

  # Exactly the device functions leave the library; everything else stays inside.
  list(JOIN exported ";\n    " globals)
  set(version_script "${CMAKE_CURRENT_BINARY_DIR}/${target}.map")
  file(CONFIGURE OUTPUT "${version_script}"
       CONTENT "{\n  global:\n    ${globals};\n  local:\n    *;\n};\n")

  add_library(${target} SHARED ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/devicelib/CardExports.cpp)
  target_compile_definitions(${target} PRIVATE ZENTAVO_BUILDING_LIBRARY)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE ${ARG_LINK_LIBRARIES} zentavo_contract zentavo_trace)
  target_link_options(${target} PRIVATE "LINKER:--version-script=${version_script}")
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME Zentavo
    VERSION 1.0.0
    SOVERSION 1
    AUTOMOC OFF
    AUTOUIC OFF
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS "${version_script}"
    # No RUNPATH at all: a build RUNPATH that install rewrites is padded with empty entries,
    # which the loader reads as the current directory.
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "")

  if(BUILD_TESTING AND NOT ARG_WITHOUT)
    list(JOIN exported "," expected)
    add_test(NAME ${target}Exports
      COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DLIBRARY=$<TARGET_FILE:${target}>
              -DEXPECTED=${expected} -P ${ZENTAVO_CHECK_EXPORTS_SCRIPT})
    set_tests_properties(${target}Exports PROPERTIES LABELS unit)
  endif()
endfunction()

# Fails unless a device library defines exactly the expected functions for others.
# Run as: cmake -DNM=<nm> -DLIBRARY=<libZentavo.so> -DEXPECTED=<name,name,...> -P CheckDeviceLibraryExports.cmake
string(REPLACE "," ";" expected "${EXPECTED}")

execute_process(
  COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE status
)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}: ${status}")
endif()

# Each line is "ADDRESS TYPE NAME"; a versioned name would carry "@VERSION".
string(REPLACE "\n" ";" lines "${listing}")
set(exported)
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]* +[A-Za-z] +([^ @]+)")
    list(APPEND exported ${CMAKE_MATCH_1})
  endif()
endforeach()
list(SORT exported)
list(SORT expected)

if(NOT exported STREQUAL expected)
  message(FATAL_ERROR "${LIBRARY} exports\n  ${exported}\ninstead of\n  ${expected}")
endif()

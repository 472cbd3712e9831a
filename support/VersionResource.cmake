# Puts the program's version resource (a VS_VERSIONINFO block) into an executable's ELF section.
#
# The numbers come from the top-level project: its VERSION is the file version and
# ZENTAVO_PRODUCT_VERSION the product version, four numbers each.

add_executable(zentavo_make_version_block ${CMAKE_CURRENT_LIST_DIR}/MakeVersionBlock.cpp)
target_include_directories(zentavo_make_version_block PRIVATE ${PROJECT_SOURCE_DIR})

function(zentavo_embed_version_resource TARGET)
  if(NOT ZENTAVO_PRODUCT_VERSION)
    message(FATAL_ERROR "zentavo_embed_version_resource: ZENTAVO_PRODUCT_VERSION is not set")
  endif()
  set(source "${CMAKE_CURRENT_BINARY_DIR}/${TARGET}_VersionResource.cpp")
  add_custom_command(
    OUTPUT "${source}"
    COMMAND zentavo_make_version_block --cpp "${source}"
            ${CMAKE_PROJECT_VERSION} ${ZENTAVO_PRODUCT_VERSION}
    DEPENDS zentavo_make_version_block
    COMMENT "Writing the version resource of ${TARGET}"
    VERBATIM)
  target_sources(${TARGET} PRIVATE "${source}")
endfunction()

# The same two versions as texts for TARGET's sources, ZENTAVO_FILE_VERSION and
# ZENTAVO_PRODUCT_VERSION ("1.0.4.0"): what checks the embedded block, or shows what it says,
# then follows a version bump.
function(zentavo_version_definitions TARGET)
  target_compile_definitions(${TARGET} PRIVATE
    ZENTAVO_FILE_VERSION="${CMAKE_PROJECT_VERSION}"
    ZENTAVO_PRODUCT_VERSION="${ZENTAVO_PRODUCT_VERSION}")
endfunction()

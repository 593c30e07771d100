# The plug-in: the export table over the core library, with exactly the host
# interface's names visible (exports.txt; see exports.cmake).
include(${CMAKE_SOURCE_DIR}/cmake/exports.cmake)
# The export layer: the one archive context and the 43 exports, over the top
# layers; the layers below come in as the exports need them.
add_library(rarfmt_exports STATIC ${CMAKE_SOURCE_DIR}/exports.cpp)
target_link_libraries(rarfmt_exports PUBLIC rarfmt_sfx rarfmt_update rarfmt_reader rarfmt_format rarfmt_compress
                                            rarfmt_interface rarfmt_platform rarfmt_common)
rarfmt_warnings(rarfmt_exports)
target_link_libraries(rarfmt_core INTERFACE rarfmt_exports)

add_library(rarfmt SHARED ${CMAKE_SOURCE_DIR}/cmake/plugin_anchor.cpp)
target_link_libraries(rarfmt PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,rarfmt_exports>")
if(WIN32)
  # rarfmt.dll: the exported names come from the header's dllexport marks alone.
  set_target_properties(rarfmt PROPERTIES PREFIX "")
  target_link_options(rarfmt PRIVATE -Wl,--no-undefined)
else()
  target_link_options(rarfmt PRIVATE
    -Wl,--version-script=${RARFMT_EXPORTS_MAP} -Wl,--no-undefined)
  set_target_properties(rarfmt PROPERTIES LINK_DEPENDS ${RARFMT_EXPORTS_MAP})
endif()

if(RARFMT_TESTS AND CMAKE_GENERATOR MATCHES "Ninja")
  add_test(NAME layer_includes
    COMMAND ${CMAKE_COMMAND} -DNINJA=${CMAKE_MAKE_PROGRAM} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
            -P ${CMAKE_SOURCE_DIR}/cmake/check_layers.cmake)
endif()
if(RARFMT_TESTS)
  add_test(NAME plugin_exports
    COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:rarfmt> -DEXPECTED=${CMAKE_SOURCE_DIR}/exports.txt
            -DOBJDUMP=${CMAKE_OBJDUMP} -DWINDOWS=${WIN32}
            -P ${CMAKE_SOURCE_DIR}/cmake/check_exports.cmake)
endif()

# One layer directory: its sources become the static library rarfmt_DIR,
# linked to the layers it builds on (DEPENDS) and to nothing above it, and
# its unit tests (tests/*_test.cpp) one test program over the whole plug-in.
#
# A Windows build runs the unit tests of the layers below the archive writers
# under Wine; updating and self-extracting files are tested there through
# rarfmt.exe by testing/win32/wine_system_test.sh, as their tests drive a
# POSIX system.
set(RARFMT_WINE_TESTED_LAYERS interface format compress reader)
function(rarfmt_layer dir)
  cmake_parse_arguments(LAYER "" "" "DEPENDS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(rarfmt_${dir} STATIC ${sources})
  target_include_directories(rarfmt_${dir} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/include)
  foreach(dep ${LAYER_DEPENDS})
    target_link_libraries(rarfmt_${dir} PUBLIC rarfmt_${dep})
  endforeach()
  rarfmt_warnings(rarfmt_${dir})
  target_link_libraries(rarfmt_core INTERFACE rarfmt_${dir})
  if(RARFMT_TESTS AND (NOT WIN32 OR dir IN_LIST RARFMT_WINE_TESTED_LAYERS))
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
    rarfmt_platform_tests(tests)
    if(tests)
      add_executable(${dir}_tests ${tests})
      target_link_libraries(${dir}_tests PRIVATE rarfmt_core rarfmt_testing GTest::gtest_main)
      rarfmt_warnings(${dir}_tests)
      # A layer whose tests make allocations fail (testing/allocation_failure.h).
      if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/allocation_failure_test.cpp)
        target_link_libraries(${dir}_tests PRIVATE rarfmt_allocation_failure)
      endif()
      rarfmt_register_tests(${dir}_tests)
    endif()
  endif()
endfunction()

# Adds the sources of one layer directory to the plug-in's core library and
# builds the directory's unit tests (tests/*_test.cpp) into one test program.
function(rarfmt_layer dir)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  target_sources(rarfmt_core PRIVATE ${sources})
  if(RARFMT_TESTS)
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
    if(tests)
      add_executable(${dir}_tests ${tests})
      target_link_libraries(${dir}_tests PRIVATE rarfmt_core rarfmt_testing GTest::gtest_main)
      rarfmt_warnings(${dir}_tests)
      gtest_discover_tests(${dir}_tests DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "RARFMT_SHARED_DIR=${RARFMT_SHARED_DIR};RAR_ORACLE_MODULES=${RARFMT_ORACLE_MODULES};RARFMT_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
    endif()
  endif()
endfunction()

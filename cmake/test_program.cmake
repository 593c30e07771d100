# Test programs: which test files a platform builds, and how CTest runs them.

# Drops from the list in `var` the test files that only one kind of system can
# build: on Windows those that include POSIX headers, elsewhere those named
# win32_*_test.cpp.
function(rarfmt_platform_tests var)
  set(kept)
  foreach(file IN LISTS ${var})
    get_filename_component(name ${file} NAME)
    if(WIN32)
      file(READ ${file} text)
      if(text MATCHES "#include <(sys/|unistd\\.h|dirent\\.h|fcntl\\.h|dlfcn\\.h|termios\\.h|pwd\\.h|grp\\.h|signal\\.h|spawn\\.h|poll\\.h)")
        continue()
      endif()
    elseif(name MATCHES "^win32_")
      continue()
    endif()
    list(APPEND kept ${file})
  endforeach()
  set(${var} ${kept} PARENT_SCOPE)
endfunction()

# Registers a GoogleTest program with CTest. Natively every test case is its own
# CTest test; a cross build (Windows under Wine) runs each program once, as
# every start of the emulator costs seconds, leaving out the tests named after
# WINE_EXCLUDE (a GoogleTest filter).
function(rarfmt_register_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "WINE_EXCLUDE" "")
  set(environment
    "RARFMT_SHARED_DIR=${RARFMT_SHARED_DIR};RAR_ORACLE_MODULES=${RARFMT_ORACLE_MODULES};RARFMT_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
  if(CMAKE_CROSSCOMPILING)
    set(filter)
    if(arg_WINE_EXCLUDE)
      set(filter "--gtest_filter=-${arg_WINE_EXCLUDE}")
    endif()
    add_test(NAME ${target} COMMAND ${target} --gtest_brief=1 ${filter})
    set_tests_properties(${target} PROPERTIES ENVIRONMENT "${environment};WINEDEBUG=-all")
  else()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "${environment}")
  endif()
endfunction()

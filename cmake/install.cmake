# Installation and the Debian package.
#   cmake --install BUILD --prefix DIR     rarfmt in bin/, its libraries in lib/rarfmt/
#   (cd BUILD && cpack -G DEB)             a .deb of the same tree under /usr
# rarfmt finds the plug-in by a path relative to its own location, the plug-in
# finds the reading library (and the self-extracting library) beside itself:
# the installed tree may be moved as a whole.
include(GNUInstallDirs)
set(RARFMT_PLUGIN_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/rarfmt)

file(RELATIVE_PATH rarfmt_plugin_relative /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${RARFMT_PLUGIN_INSTALL_DIR})
target_compile_definitions(rarfmt_host PRIVATE
  RARFMT_PLUGIN_RELATIVE_DIR="${rarfmt_plugin_relative}/"
  RARFMT_VERSION="${PROJECT_VERSION}")
if(TARGET host_tests)
  # The host's tests lay out an installed tree the same way.
  target_compile_definitions(host_tests PRIVATE RARFMT_PLUGIN_RELATIVE_DIR="${rarfmt_plugin_relative}/")
endif()

install(TARGETS rarfmt_host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(library rarfmt unrar rarsfx)
  if(TARGET ${library})
    install(TARGETS ${library} LIBRARY DESTINATION ${RARFMT_PLUGIN_INSTALL_DIR})
  endif()
endforeach()
# The man page gzipped, as Debian has it (-n: the same bytes on every build).
find_program(RARFMT_GZIP gzip REQUIRED)
set(rarfmt_man_gz ${CMAKE_BINARY_DIR}/rarfmt.1.gz)
add_custom_command(OUTPUT ${rarfmt_man_gz}
  COMMAND ${RARFMT_GZIP} -9nc ${CMAKE_SOURCE_DIR}/host/rarfmt.1 > ${rarfmt_man_gz}
  DEPENDS ${CMAKE_SOURCE_DIR}/host/rarfmt.1
  COMMENT "Compressing the man page")
add_custom_target(rarfmt_man ALL DEPENDS ${rarfmt_man_gz})
install(FILES ${rarfmt_man_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_SOURCE_DIR}/cmake/debian-copyright DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
# Completion for bash and zsh, where their packages look for it.
install(FILES ${CMAKE_SOURCE_DIR}/host/completion/rarfmt.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME rarfmt)
install(FILES ${CMAKE_SOURCE_DIR}/host/completion/_rarfmt DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)

set(CPACK_PACKAGE_NAME rarfmt)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "RAR archive engine: create, list, test and extract RAR 1.5 and 2.0 archives")
# The package's maintainer: set RARFMT_MAINTAINER to the person who answers for it.
set(RARFMT_MAINTAINER "rarfmt maintainers <maintainers@users.noreply.c-seed-38739555.example>"
    CACHE STRING "Name and address in the Debian package's Maintainer field")
set(CPACK_PACKAGE_CONTACT "${RARFMT_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${RARFMT_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)

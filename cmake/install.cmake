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
install(FILES ${CMAKE_SOURCE_DIR}/host/rarfmt.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME rarfmt)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "RAR archive engine: create, list, test and extract RAR 1.5 and 2.0 archives")
set(CPACK_PACKAGE_CONTACT "rarfmt developers <rarfmt@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)

# The plug-in's exports are kept in one list, exports.txt (one name a line).
# From it the configure step writes the linker's version script (which names
# the plug-in shows) and the host's binding list (which names it looks up);
# the plugin_exports test checks the built plug-in against the list itself.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/exports.txt)
file(STRINGS ${CMAKE_SOURCE_DIR}/exports.txt rarfmt_export_names REGEX "^[A-Za-z_][A-Za-z0-9_]*$")
list(LENGTH rarfmt_export_names rarfmt_export_count)

set(RARFMT_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
set(RARFMT_EXPORTS_MAP ${RARFMT_GENERATED_DIR}/exports.map)

set(map "/* Written from exports.txt: the plug-in exports exactly the host interface. */\n{\n  global:\n")
set(fields "// Written from exports.txt: the ${rarfmt_export_count} exports, one line each.\n")
foreach(name IN LISTS rarfmt_export_names)
  string(APPEND map "    ${name};\n")
  string(APPEND fields "RARFMT_EXPORT_FIELD(${name})\n")
endforeach()
string(APPEND map "  local:\n    *;\n};\n")
# Rewritten only when the text changes, so a configure run relinks nothing.
file(CONFIGURE OUTPUT ${RARFMT_EXPORTS_MAP} CONTENT "${map}" @ONLY)
file(CONFIGURE OUTPUT ${RARFMT_GENERATED_DIR}/host/export_names.inc CONTENT "${fields}" @ONLY)

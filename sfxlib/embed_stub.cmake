# Writes the stub program's bytes as a C++ array: cmake -DSTUB=... -DOUTPUT=... -P embed_stub.cmake
file(READ ${STUB} hex HEX)
# Readers that take the first marker they meet would find one inside the
# program instead of the archive behind it.
string(FIND "${hex}" "526172211a07" marker)
if(NOT marker EQUAL -1)
  math(EXPR at "${marker} / 2")
  message(FATAL_ERROR "the self-extracting program holds a RAR marker at byte ${at}")
endif()
string(LENGTH "${hex}" length)
math(EXPR size "${length} / 2")
# The head (program, 6967 bytes of trailer blocks and 28 more) and the
# archive's 20-byte start must lie within the 92160 bytes in which the
# plug-in, like other readers, looks for an archive first; the Windows
# program as much as the Linux one.
math(EXPR room "92160 - 6967 - 28 - 20")
if(size GREATER room)
  message(FATAL_ERROR "the self-extracting program is ${size} bytes; it must stay within ${room} bytes, "
                      "or the archive behind it is not found (the reading library's code is compiled into it)")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}.tmp "// Generated from the stub program; do not edit.\n#include <cstddef>\n\nnamespace sfxlib {\nextern const unsigned char kStubImage[] = {\n${bytes}\n};\nextern const size_t kStubImageSize = ${size};\n}  // namespace sfxlib\n")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})

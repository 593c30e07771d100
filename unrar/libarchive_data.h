// Entry data that the library's own decoders do not handle (RAR 2.9 to 4.x
// compression, RAR 5 archives), read through libarchive. The library keeps
// walking the headers itself; a libarchive reader follows the same volumes
// as one stream and is moved forward to the entry whose data is wanted.
#pragma once
#include <cstddef>
#include <cstdint>

namespace unrar {

struct Session;

struct ForeignReader;
struct ForeignReaderDeleter {
  void operator()(ForeignReader* reader) const;
};

// False in a build without libarchive: such entries are then not supported.
bool HaveForeignDecoder();

using DataSink = bool (*)(void* opaque, const uint8_t* data, size_t size);

// Hands the unpacked data of the current entry (the s.entryOrdinal-th entry
// of the archive) to sink. Answers ERAR_SUCCESS, ERAR_BAD_DATA when the data
// cannot be decoded, ERAR_BAD_ARCHIVE when libarchive sees other entries than
// the library does, ERAR_UNKNOWN when the sink refused more, ERAR_NO_MEMORY.
// The caller checks the CRC.
int DecodeForeignEntry(Session& s, DataSink sink, void* opaque);

}  // namespace unrar

// Stored copies: a file's bytes written unchanged (method 0x30) as the data
// of an entry, enciphered when a password is set.
#pragma once
#include <cstdint>

struct ArchiveContext;

// Chunks are read at this size, a multiple of the cipher block.
constexpr int32_t kStoreChunk = 0x7F00;

// Writes the file of inputHandle, from its start, to archiveHandle at its
// current position: exactly size bytes, the size its header records (a file
// that shrank meanwhile is a read failure, status 5; bytes it gained are not
// taken). On return crc holds the CRC register over the plain bytes (not
// complemented). With reportProgress the host's progress callback sees each
// chunk and may cancel (status 2926). False with the status set on failure.
bool StoreEntryData(ArchiveContext& context, int64_t size, uint32_t* crc, bool reportProgress = false);

// The same for bytes in memory (a link's target): writes them whole,
// enciphered when a password is set. False with the status set on failure.
bool StoreEntryBytes(ArchiveContext& context, const uint8_t* data, int32_t size);

// Packed size of a stored entry of size bytes: rounded up to whole 16-byte
// blocks when the RAR 2.0 block cipher enciphers it.
int64_t StoredPackedSize(ArchiveContext& context, int64_t size);

// Listing the archive through the reading library.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "rarfmt.h"

struct ArchiveContext;

// Records are allocated with new (std::nothrow) ArcFileEntry{}; extraData and
// comment, when set, with new[] of bytes: DoneArcFileList releases them so.

// BuildArcFileList's work: appends a record per matching entry, computes the
// archive information block, sets listBuilt.
void BuildFileList(ArchiveContext& context, ArcFileList* list, FileMaskList* masks);
// GetExtraInfoArc's work: copies the 384-byte information block to buffer,
// building a list first when none was built for this archive.
void CopyExtraInfo(ArchiveContext& context, void* buffer);

// The listing loop alone: one record per entry that matches masks.
void ListEntries(ArchiveContext& context, ArcFileList* list, FileMaskList* masks);
// BuildArcFileList's post-processing: the information block from the listed
// files (directories left out); file records get the host's code in hostOs.
void ComputeArchiveInfo(ArchiveContext& context, ArcFileList* list);
// Sum of the unpacked sizes of the matching entries, directories included.
uint64_t TotalUnpackedSize(ArchiveContext& context, FileMaskList* masks);
// The archive comment's bytes as the reading library reads them (empty when
// there is none); false with the status set when the archive cannot be opened.
bool ReadArchiveCommentBytes(ArchiveContext& context, std::string* bytes);
// Frees every record of a list the listing filled and empties it.
void ReleaseFileList(ArcFileList* list);

struct RARHeaderDataEx;
// The entry's name in the host's encoding: names from DOS, OS/2 and Win32
// hosts, and Unicode names, come in the OEM code page; other hosts' plain
// names are their own (UTF-8) bytes.
void EntryNameOf(const RARHeaderDataEx& header, char* out, size_t size);

// The host's code for RAR's HOST_OS value.
uint32_t HostCodeOf(uint32_t hostOs);
// The host's method code for a method byte 0x30..0x35.
uint32_t MethodCodeOf(uint32_t method);
// A directory entry: the dictionary field 7, or the directory attribute. A
// Unix host stores a mode instead of attributes (0x10 is group write there):
// its directories have the mode's type bits 0x4000.
bool IsDirectoryEntry(uint32_t headFlags, uint32_t attributes, uint32_t hostOs);

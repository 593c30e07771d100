// Copying an archive into its own place with some headers changed: the
// comments and the recovery record are set this way. Data is never coded
// again; what a step changes is headers and the blocks it adds or leaves out.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "rarfmt.h"

struct ArchiveContext;

// What the rewrite does with one block the header reader listed.
struct BlockEdit {
  enum Kind { copy, newHeader, drop } kind = copy;
  std::vector<uint8_t> header;  // newHeader: written in place of the old header, the data follows unchanged
};
// Called with the block's record and its header bytes as they are.
using EditBlock = std::function<BlockEdit(const ArcFileEntry& record, const std::vector<uint8_t>& header)>;
// Called once the blocks are written, with the temporary archive's name and
// its size so far; appends what belongs after them. False with the status set.
using FinishBlocks = std::function<bool(ArchiveContext& context, const char* tempArchive, int64_t size)>;

// The rewrite: the head (any program in front and the marker) as it is, the
// main header (mainHeader when not null, else the old one), every block as
// edit says, then finish. The temporary archive replaces archiveName only
// when everything succeeded; otherwise it is deleted and the status says why.
void RewriteArchive(ArchiveContext& context, const std::vector<uint8_t>* mainHeader, const EditBlock& edit,
                    const FinishBlocks& finish = nullptr);

// The main header of archiveName as it stands; empty with the status set
// when it cannot be read.
std::vector<uint8_t> ReadMainHeader(ArchiveContext& context);
// The header bytes of one listed block from sourceHandle; empty with status 5.
std::vector<uint8_t> ReadBlockHeader(ArchiveContext& context, const ArcFileEntry& record);

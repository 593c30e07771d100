// Archive and entry comments of RAR 1.5/2.0 archives.
#include "update/archive_comments.h"

#include "common/little_endian.h"
#include "format/comment_block.h"
#include "format/header_reader.h"
#include "interface/context.h"
#include "interface/status.h"
#include "reader/listing.h"
#include "update/archive_copy.h"
#include "update/archive_rewrite.h"
#include "update/operations.h"

namespace {

// Sets, reads and puts back the comments that sit inside archive and entry headers. A setter
// builds new header bytes and passes them to RewriteArchive, which copies the packed data as it
// was. ReadEntryComments and RestoreEntryComments form a pair around a change that writes headers
// anew: the first collects comment blocks by entry name, the second matches them by that name.
// Failures are reported through context.archiveStatus.
bool IsEntry(const ArcFileEntry& r) { return r.blockType == kBlockEntry; }

// The comment text as its block holds it: the stored bytes of a whole block.
std::string CommentBlockText(const std::vector<uint8_t>& block) {
  // Empty text can mean a size of 0, a block that ReadStoredComment declines, or a comment without
  // characters; WithCommentBlock then works from the block's bytes instead.
  const size_t n = CommentBlockSize(block.data(), block.size());
  if (n == 0) return {};
  std::string text;
  return ReadStoredComment(block.data(), n, &text) ? text : std::string{};
}

// The entry header with the comment block given as it is (an entry
// comment kept from an older header).
bool WithCommentBlock(const std::vector<uint8_t>& header, const std::vector<uint8_t>& block, std::vector<uint8_t>* out) {
  // A stored block is written anew from its text (the same bytes); another
  // writer's compressed one is put in as it is.
  std::string text = CommentBlockText(block);
  if (!text.empty()) return ReplaceEntryComment(header, text, out);
  // The header's own comment is taken out first, so the block appended below does not follow an
  // older one.
  if (!ReplaceEntryComment(header, "", out)) return false;
  if (block.empty()) return true;
  const size_t before = out->size();
  // The size field is the two bytes at 5 and 6. A 60-byte header takes a block of 65,475 bytes
  // (65,535 in all), but one byte more is refused.
  if (before + block.size() > 0xFFFF) return false;
  out->insert(out->end(), block.begin(), block.end());
  const uint16_t flags = static_cast<uint16_t>(le::Load16(out->data() + 3) | kEntryFlagComment);
  (*out)[3] = static_cast<uint8_t>(flags);
  (*out)[4] = static_cast<uint8_t>(flags >> 8);
  (*out)[5] = static_cast<uint8_t>(out->size());
  (*out)[6] = static_cast<uint8_t>(out->size() >> 8);
  return true;
}

}  // namespace

void SetArchiveComment(ArchiveContext& context, const std::string& text) {
  if (text.size() > kMaxCommentText) {
    SetStatus(context, status::notSupported);
    return;
  }
  const std::vector<uint8_t> old = ReadMainHeader(context);
  // After a failed read the vector is empty, so the flags at byte 3 must not be loaded.
  if (context.archiveStatus != 0) return;
  const std::vector<uint8_t> header = EncodeMainHeader(le::Load16(old.data() + 3), text);
  RewriteArchive(context, &header, nullptr);
}

void SetEntryComments(ArchiveContext& context, const FileMaskList* masks, const std::string& text) {
  if (text.size() > kMaxCommentText) {
    SetStatus(context, status::notSupported);
    return;
  }
  RewriteArchive(context, nullptr, [&](const ArcFileEntry& r, const std::vector<uint8_t>& header) {
    BlockEdit edit;
    if (!IsEntry(r) || !IsSelectedForDeletion(r.entryName, masks)) return edit;
    if (!ReplaceEntryComment(header, text, &edit.header)) {
      // The edit still says copy here, but the status ends the block loop and makes RewriteArchive
      // drop the temporary archive.
      SetStatus(context, status::notSupported);
      return edit;
    }
    edit.kind = BlockEdit::newHeader;
    return edit;
  });
}

EntryComments ReadEntryComments(ArchiveContext& context) {
  EntryComments comments;
  ArcFileList records{};
  ReadEntryRecords(context, &records, nullptr);
  if (context.archiveStatus == 0) {
    context.sourceHandle = FileOpen(context.archiveName, "rb");
    for (const ArcFileEntry* r = records.head; r != nullptr && context.sourceHandle != kInvalidHandle; r = r->next) {
      if (!IsEntry(*r) || !(r->headFlags & kEntryFlagComment)) continue;
      std::vector<uint8_t> block = EntryCommentBlock(ReadBlockHeader(context, *r));
      // Comments read before the failure are still returned, so a caller has to look at the status
      // as well.
      if (context.archiveStatus != 0) break;
      if (!block.empty()) comments.emplace_back(r->entryName, std::move(block));
    }
    // A failed open skips the loop without a trace, so it becomes a status here.
    if (context.sourceHandle == kInvalidHandle) SetStatus(context, status::fileError);
    CloseSource(context);
  }
  FreeEntryRecords(&records);
  return comments;
}

void RestoreEntryComments(ArchiveContext& context, const EntryComments& comments) {
  // With nothing to restore, a full rewrite would be wasted; after a failed change, none may
  // start.
  if (comments.empty() || context.archiveStatus != 0) return;
  RewriteArchive(context, nullptr, [&](const ArcFileEntry& r, const std::vector<uint8_t>& header) {
    BlockEdit edit;
    if (!IsEntry(r)) return edit;
    for (const auto& [name, block] : comments) {
      if (name != r.entryName) continue;
      // A header that cannot carry it keeps none rather than failing the change.
      if (WithCommentBlock(header, block, &edit.header)) edit.kind = BlockEdit::newHeader;
      break;
    }
    return edit;
  });
}

std::string ArchiveCommentText(ArchiveContext& context) {
  std::string bytes;
  ReadArchiveCommentBytes(context, &bytes);
  return CommentTextAsUtf8(bytes);
}

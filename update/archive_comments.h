// The archive comment and the entries' comments of an existing archive.
// Both rewrite the archive in its place (see archive_rewrite.h): the data
// stays as it is, only headers change.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "rarfmt.h"

struct ArchiveContext;

// Sets the archive comment (text in the archive's bytes); empty text removes it.
void SetArchiveComment(ArchiveContext& context, const std::string& text);
// Sets the comment of every entry the masks select; empty text removes them.
// Status 32770 when a selected entry's header has a form that cannot carry
// one; nothing is changed then.
void SetEntryComments(ArchiveContext& context, const FileMaskList* masks, const std::string& text);

// The entries' comment blocks by entry name (the header reader's names).
using EntryComments = std::vector<std::pair<std::string, std::vector<uint8_t>>>;
EntryComments ReadEntryComments(ArchiveContext& context);
// Gives the entries of archiveName whose names are in comments their
// comment again (after a change that wrote their headers anew).
void RestoreEntryComments(ArchiveContext& context, const EntryComments& comments);

// The archive comment's text as the plug-in hands it out (UTF-8), read by
// the reading library; empty when the archive has none.
std::string ArchiveCommentText(ArchiveContext& context);

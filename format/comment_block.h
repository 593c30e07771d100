// Comments of RAR 1.5/2.0 archives as the writer puts them: a comment block
// (type 0x75) inside the main header for the archive, inside an entry header
// after the name for an entry. The block's 13 bytes carry the text's size,
// unpack version, method and a 16-bit CRC of the text; the text follows.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint8_t kCommentBlockType = 0x75;
constexpr size_t kCommentBlockSize = 13;
constexpr uint16_t kMainFlagComment = 0x0002;
constexpr uint16_t kEntryFlagComment = 0x0008;
// A header holds at most 65535 bytes: the main header's 13 and the block's 13
// leave this much text.
constexpr size_t kMaxCommentText = 65535 - 13 - kCommentBlockSize;

// The comment block of text, stored (method 0x30, unpack version 15, the
// form every reader of both versions takes); empty text gives no block.
std::vector<uint8_t> EncodeCommentBlock(const std::string& text);

// The main header with comment (13 bytes without): HEAD_CRC covers its first
// 11 bytes after the CRC field in either form.
std::vector<uint8_t> EncodeMainHeader(uint16_t flags, const std::string& comment);

// The comment block at the start of bytes, or size 0 when there is none
// whole there: {offset 0, size}.
size_t CommentBlockSize(const uint8_t* bytes, size_t size);

// The text of a stored comment block (a check of its CRC); false for a
// compressed or damaged one.
bool ReadStoredComment(const uint8_t* block, size_t size, std::string* text);

// An entry header (type 0x74, whole) given the comment text, or without one
// when text is empty: an old comment goes, HEAD_SIZE and the flag follow,
// and the CRC covers the header before the comment as readers check it.
// False when the header is not one this can change (too short, salt or
// extended times after the name, or too large with the comment).
bool ReplaceEntryComment(const std::vector<uint8_t>& header, const std::string& text, std::vector<uint8_t>* out);

// The comment block of an entry header, or empty when it has none.
std::vector<uint8_t> EntryCommentBlock(const std::vector<uint8_t>& header);

// Comment text from a reader in the plug-in's form (UTF-8): kept when it is
// UTF-8 already, else taken as code page 437.
std::string CommentTextAsUtf8(const std::string& bytes);

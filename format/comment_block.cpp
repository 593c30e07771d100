// Comment blocks of RAR 1.5/2.0 headers.
#include "format/comment_block.h"

#include <algorithm>
#include <cstring>

#include "common/checksum.h"
#include "common/little_endian.h"
#include "common/rar_blocks.h"
#include "platform/platform.h"

namespace {

constexpr uint8_t kStoredMethod = 0x30;
constexpr uint8_t kCommentUnpackVersion = 15;
constexpr uint16_t kEntryFlagLarge = 0x0100;
constexpr uint16_t kEntryFlagsAfterName = 0x0400 | 0x1000;  // salt, extended times
constexpr size_t kEntryFixed = 32;

// Stores the low 16 bits of v, low byte first: 0x1234 becomes 34 12. Higher bits are dropped, so
// callers keep sizes within 65535.
void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// The header's fixed part and name, before any comment.
size_t EntryBytesBeforeComment(const std::vector<uint8_t>& h) {
  // Reads up to offset 27, so callers first check for 32 bytes. A 10-byte name gives 42, or 50
  // with the 8 extra bytes of a large entry.
  size_t n = kEntryFixed + le::Load16(h.data() + 26);
  if (le::Load16(h.data() + 3) & kEntryFlagLarge) n += 8;
  return n;
}

bool IsValidUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const uint8_t c = static_cast<uint8_t>(s[i]);
    size_t more = 0;
    // 0xC0 and 0xC1 could only begin overlong forms, so they fall through to the rejection below
    // together with stray continuation bytes.
    if (c >= 0xC2 && c <= 0xDF) more = 1;
    else if ((c >> 4) == 0xE) more = 2;
    else if (c >= 0xF0 && c <= 0xF4) more = 3;
    else if (c >= 0x80) return false;
    // Keeps the loop below inside the string: E2 82 at the very end needs index 2 of a 2-byte
    // string and is refused.
    if (i + more >= s.size() && more != 0) return false;
    for (size_t k = 1; k <= more; k++)
      if ((static_cast<uint8_t>(s[i + k]) & 0xC0) != 0x80) return false;
    i += more + 1;
  }
  return true;
}

}  // namespace

// An empty result means no comment block, for empty text and for text over the limit alike;
// callers clear the comment flag on it.
std::vector<uint8_t> EncodeCommentBlock(const std::string& text) {
  if (text.empty() || text.size() > kMaxCommentText) return {};
  std::vector<uint8_t> b(kCommentBlockSize + text.size());
  b[2] = kCommentBlockType;
  Put16(b.data() + 5, static_cast<uint32_t>(b.size()));
  Put16(b.data() + 7, static_cast<uint32_t>(text.size()));
  b[9] = kCommentUnpackVersion;
  b[10] = kStoredMethod;
  Put16(b.data() + 11, ~CrcUpdate(0xFFFFFFFFu, text.data(), text.size()) & 0xFFFF);
  std::copy(text.begin(), text.end(), b.begin() + kCommentBlockSize);
  // Written last because it covers the size and text checksum fields set above. The text itself is
  // guarded only by its own checksum at offset 11.
  Put16(b.data(), HeaderCrc(b.data() + 2, kCommentBlockSize - 2));
  return b;
}

std::vector<uint8_t> EncodeMainHeader(uint16_t flags, const std::string& comment) {
  const std::vector<uint8_t> block = EncodeCommentBlock(comment);
  std::vector<uint8_t> h(rar_block::kMainHeaderSize);
  // The flag follows the block actually built, whatever the caller passed in.
  flags = static_cast<uint16_t>(block.empty() ? flags & ~kMainFlagComment : flags | kMainFlagComment);
  h[2] = rar_block::kMainType;
  Put16(h.data() + 3, flags);
  // The size counts the comment, but the check below covers only the fixed part, the same range
  // ScanBlocks verifies.
  Put16(h.data() + 5, static_cast<uint32_t>(h.size() + block.size()));
  Put16(h.data(), HeaderCrc(h.data() + 2, rar_block::kMainHeaderSize - 2));
  h.insert(h.end(), block.begin(), block.end());
  return h;
}

size_t CommentBlockSize(const uint8_t* bytes, size_t size) {
  if (size < kCommentBlockSize || bytes[2] != kCommentBlockType) return 0;
  const size_t n = le::Load16(bytes + 5);
  // A nonzero result guarantees that the fixed part and all n bytes lie within the buffer, which
  // both callers rely on.
  return n >= kCommentBlockSize && n <= size ? n : 0;
}

bool ReadStoredComment(const uint8_t* block, size_t size, std::string* text) {
  const size_t n = CommentBlockSize(block, size);
  if (n == 0 || block[10] != kStoredMethod) return false;
  const size_t length = le::Load16(block + 7);
  if (length > n - kCommentBlockSize) return false;
  text->assign(reinterpret_cast<const char*>(block + kCommentBlockSize), length);
  // The text is assigned before this check, so a false return can still leave it changed.
  return (~CrcUpdate(0xFFFFFFFFu, text->data(), text->size()) & 0xFFFF) == le::Load16(block + 11);
}

// Rebuilds the header from its part before the comment, dropping any old one; empty text therefore
// removes the comment. out must not be the same vector as header.
bool ReplaceEntryComment(const std::vector<uint8_t>& header, const std::string& text, std::vector<uint8_t>* out) {
  if (header.size() < kEntryFixed || header[2] != rar_block::kFileType) return false;
  const uint16_t flags = le::Load16(header.data() + 3);
  // Salt or extended times follow the name, where the comment would be expected, so such headers
  // are refused.
  if (flags & kEntryFlagsAfterName) return false;
  const size_t before = EntryBytesBeforeComment(header);
  if (before > header.size() || text.size() > kMaxCommentText) return false;
  const std::vector<uint8_t> block = EncodeCommentBlock(text);
  // The header size field has 16 bits.
  if (before + block.size() > 0xFFFF) return false;
  out->assign(header.begin(), header.begin() + static_cast<ptrdiff_t>(before));
  out->insert(out->end(), block.begin(), block.end());
  Put16(out->data() + 3, block.empty() ? flags & ~kEntryFlagComment : flags | kEntryFlagComment);
  Put16(out->data() + 5, static_cast<uint32_t>(out->size()));
  // Stops before the comment, the first range BlockChecksAt tries.
  Put16(out->data(), HeaderCrc(out->data() + 2, before - 2));
  return true;
}

std::vector<uint8_t> EntryCommentBlock(const std::vector<uint8_t>& header) {
  if (header.size() < kEntryFixed || !(le::Load16(header.data() + 3) & kEntryFlagComment)) return {};
  if (le::Load16(header.data() + 3) & kEntryFlagsAfterName) return {};
  const size_t before = EntryBytesBeforeComment(header);
  if (before >= header.size()) return {};
  const size_t n = CommentBlockSize(header.data() + before, header.size() - before);
  return n == 0 ? std::vector<uint8_t>{} : std::vector<uint8_t>(header.begin() + static_cast<ptrdiff_t>(before),
                                                                 header.begin() + static_cast<ptrdiff_t>(before + n));
}

std::string CommentTextAsUtf8(const std::string& bytes) {
  // OEM bytes that happen to form valid UTF-8, such as C3 A9, are returned unconverted.
  if (IsValidUtf8(bytes)) return bytes;
  // Room for three output bytes per input byte and a terminator: 10 bytes get 31. The unused tail
  // is cut off afterwards.
  std::string out(bytes.size() * 3 + 1, '\0');
  OemToAnsi(bytes.c_str(), out.data(), out.size());
  out.resize(strlen(out.c_str()));
  return out;
}

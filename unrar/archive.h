// RAR 1.5–4.x block structure: the marker behind an optional program stub,
// the main header, entry headers and the blocks between them, one volume
// at a time.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/rar_blocks.h"
#include "unrar/aes_keys.h"
#include "unrar/os_file.h"

namespace unrar {

enum BlockType : uint8_t {
  kBlockMarker = 0x72,
  kBlockMain = 0x73,
  kBlockFile = 0x74,
  kBlockComment = 0x75,
  kBlockAuthenticity = 0x76,
  kBlockSub = 0x77,
  kBlockRecovery = 0x78,
  kBlockSignature = 0x79,
  kBlockService = 0x7A,
  kBlockEnd = 0x7B,
};

// Main header flags.
constexpr uint16_t kMainVolume = 0x0001;
constexpr uint16_t kMainComment = 0x0002;
constexpr uint16_t kMainSolid = 0x0008;
constexpr uint16_t kMainNewNaming = 0x0010;
constexpr uint16_t kMainEncryptedHeaders = 0x0080;
constexpr uint16_t kMainFirstVolume = 0x0100;

// Entry header flags.
constexpr uint16_t kFileSplitBefore = 0x0001;
constexpr uint16_t kFileSplitAfter = 0x0002;
constexpr uint16_t kFileEncrypted = 0x0004;
constexpr uint16_t kFileComment = 0x0008;
constexpr uint16_t kFileSolid = 0x0010;
constexpr uint16_t kFileDictMask = rar_block::kDictionaryField;
constexpr uint16_t kFileLarge = 0x0100;
constexpr uint16_t kFileUnicode = 0x0200;
constexpr uint16_t kFileSalt = 0x0400;
constexpr uint16_t kFileExtTime = 0x1000;
constexpr uint16_t kLongBlock = 0x8000;  // ADD_SIZE follows the common fields

// End block flags.
constexpr uint16_t kEndNextVolume = 0x0001;

constexpr uint8_t kMethodStore = 0x30;

// Unpack versions reported for the data formats of RAR 5 archives.
constexpr uint8_t kUnpackVersion5 = 50;
constexpr uint8_t kUnpackVersion7 = 70;

// Link kinds of RAR 5 entries.
enum RedirType : uint8_t {
  kRedirNone = 0,
  kRedirUnixSymlink = 1,
  kRedirWindowsSymlink = 2,
  kRedirJunction = 3,
  kRedirHardLink = 4,
  kRedirFileCopy = 5,
};

// A comment embedded in a header (RAR 1.5/2.x form).
struct EmbeddedComment {
  bool present = false;
  uint16_t unpSize = 0;
  uint8_t unpVer = 0;
  uint8_t method = 0;
  uint16_t crc = 0;                 // low 16 bits of the comment's CRC-32
  std::vector<uint8_t> packed;
};

// How an entry's data is enciphered with AES (RAR 2.9-4.x and RAR 5).
struct EntryCrypt {
  uint8_t salt[kSaltSize50] = {};   // RAR 2.9 uses the first 8
  uint8_t iv[16] = {};              // RAR 5; RAR 2.9 derives it
  uint8_t kdfLog2 = 0;              // RAR 5: 2^kdfLog2 iterations
  bool hasCheck = false;            // RAR 5: check[0..7] the password check, check[8..11] its checksum
  uint8_t check[12] = {};
  bool tweakedChecks = false;       // RAR 5: CRC and BLAKE2sp stored as HMACs
};

// Where the header reader gets the password of enciphered headers: the
// session's, asked for through its callback when there is none.
struct HeaderPassword {
  bool (*get)(void* opaque, std::string& password) = nullptr;
  void* opaque = nullptr;
  KeyCache* cache = nullptr;
};

struct FileHeader {
  uint16_t flags = 0;
  uint64_t packSize = 0;            // of this volume's part
  uint64_t unpSize = 0;
  uint8_t hostOs = 0;
  uint32_t crc = 0;
  uint32_t fileTime = 0;            // DOS date and time
  uint8_t unpVer = 0;
  uint8_t method = 0;
  uint32_t attributes = 0;
  std::string name;                 // narrow name as stored
  std::wstring wideName;            // from the Unicode field, empty when none
  bool nameIsUtf8 = false;          // Unicode flag without the packed part
  bool hasSalt = false;
  EntryCrypt crypt;
  bool hasOldChecksum = false;      // RAR 1.3/1.4: a 16-bit checksum instead of the CRC-32
  uint16_t oldChecksum = 0;
  // Times as 100 ns units since 1601; 0 when absent.
  uint64_t mtime = 0, ctime = 0, atime = 0;
  EmbeddedComment comment;
  uint64_t dataPos = 0;             // first packed byte in the volume file
  // Fields only RAR 5 headers carry.
  uint32_t dictionary = 0;          // the exact dictionary size when nonzero
  bool unpSizeUnknown = false;      // the writer did not know unpSize: the data says
  bool hasCrc = true;               // false when only another kind of hash is stored
  bool hasBlake2 = false;           // a BLAKE2sp digest of the unpacked data follows
  uint8_t blake2[32] = {};
  uint8_t redirType = 0;            // kRedir*: the entry is a link, its target below
  bool redirToDirectory = false;
  std::string redirTarget;          // UTF-8, as stored

  bool IsDirectory() const;
  uint32_t DictionarySize() const;
};

// One open volume and the reader's position in it.
struct Volume {
  OsFile file;
  std::string name;
  uint64_t fileSize = 0;
  uint64_t markerPos = 0;
  uint16_t mainFlags = 0;
  EmbeddedComment mainComment;
  uint64_t nextBlock = 0;           // where the next block header starts
  bool endReached = false;
  uint16_t endFlags = 0;
  bool sawEndBlock = false;
  bool rar5 = false;                // RAR 5 block structure (archive5.cpp)
  bool rar14 = false;               // RAR 1.3/1.4 block structure (archive14.cpp)
  std::vector<uint8_t> firstBlock;  // the first block's header, to tell one volume from another
  // Enciphered headers: every block after the main header (RAR 2.9), or
  // after the encryption header, the main header included (RAR 5).
  bool encryptedHeaders = false;
  EntryCrypt headerCrypt;           // RAR 5: the encryption header's salt, count and check
  bool mainPending = false;         // RAR 5: the main header waits for the password
  uint64_t firstHeaderPos = 0;      // a wrong password shows first here
  HeaderPassword password;          // kept when the volume is reopened
};

// Result codes are the library's (ERAR_*).
// Reads a RAR 5 volume's main header; markerPos is where its signature
// starts (archive5.cpp).
int OpenVolume5(Volume& volume, uint64_t markerPos);
int ReadNextFileHeader5(Volume& volume, FileHeader& header);
// True when the RAR 5 signature at data is followed by a sound main header.
bool IsRar5MainAt(const uint8_t* data, size_t size);

// Reads the enciphered block at pos: its deciphered bytes (the padding cut
// off), and the size it takes in the volume. ERAR_MISSING_PASSWORD without a
// password, ERAR_BAD_PASSWORD when the password is wrong (header_crypt.cpp).
int ReadEncryptedBlock29(Volume& volume, uint64_t pos, std::vector<uint8_t>& block, uint64_t& diskSize);
int ReadEncryptedBlock50(Volume& volume, uint64_t pos, std::vector<uint8_t>& block, uint64_t& diskSize);

// RAR 1.3/1.4 archives ("RE~^"): the main header, the entries, and the
// 16-bit checksum of their data (archive14.cpp).
bool IsRar14MainAt(const uint8_t* data, size_t size);
int OpenVolume14(Volume& volume, uint64_t markerPos);
int ReadNextFileHeader14(Volume& volume, FileHeader& header);
uint16_t UpdateChecksum14(uint16_t sum, const uint8_t* data, size_t size);

// The archive comment of RAR 2.9-4.x and RAR 5 archives: a service header
// named "CMT" right after the main header, whose data is the text. Reads
// the block at the volume's next position; ERAR_END_ARCHIVE when it is no
// comment. The caller puts the volume's position back.
int ReadCommentHeader(Volume& volume, FileHeader& header);
int ReadCommentHeader5(Volume& volume, FileHeader& header);

// Opens a volume file: finds the marker (also behind a program stub in the
// first MB), checks and reads the main header.
int OpenVolume(Volume& volume, const std::string& name);
void CloseVolume(Volume& volume);

// Reads blocks from volume.nextBlock until an entry header, which it fills.
// Answers ERAR_SUCCESS, ERAR_END_ARCHIVE at the end block or the end of the
// file, or an error for a damaged header. Other blocks are skipped.
int ReadNextFileHeader(Volume& volume, FileHeader& header);

// Parses one entry header from its bytes (HEAD_SIZE of them, CRC checked by
// the caller). Answers false when its fields do not fit.
bool ParseFileHeader(const uint8_t* data, size_t size, FileHeader& header);

// Decodes the packed wide name that follows the narrow name and its zero.
std::wstring DecodeUnicodeName(const std::string& narrow, const uint8_t* packed, size_t size);

// The next volume's name in the set, in the naming scheme the flags say.
std::string NextVolumeName(const std::string& name, bool newNaming);

}  // namespace unrar

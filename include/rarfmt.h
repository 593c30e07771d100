// Public interface of the RAR format plug-in, as an archiver host sees it:
// the exported functions, the records passed across the boundary and the
// callback types. Records keep the documented field order; in a 32-bit build
// every size and offset equals the documented one (checked at the end).
//
// 64-bit fields: the archive file list entry carries 64-bit sizes and a
// 64-bit block offset at offsets that are only 4-aligned (blockOffset at 340).
// The entry is declared under #pragma pack(4), so a 32-bit build has exactly
// the documented layout on every x86 compiler and the fields stay plain
// uint64_t. Time fields of FileDescription are low/high word pairs, as in the
// Windows find-data record.
#pragma once
#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define RARFMT_CALL __cdecl
#elif defined(__i386__)
#define RARFMT_CALL __attribute__((cdecl))
#else
#define RARFMT_CALL
#endif

#if defined(_WIN32)
#define RARFMT_EXPORT __declspec(dllexport)
#else
#define RARFMT_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// A host value: any 32-bit value on a 32-bit host; wide enough for a pointer here.
typedef intptr_t HostValue;

// The layout of the Windows find-data record.
typedef struct FileDescription {
  uint32_t attributes;
  uint32_t creationTime[2];    // 64-bit file times in UTC, low word first
  uint32_t lastAccessTime[2];
  uint32_t lastWriteTime[2];
  uint32_t sizeHigh;
  uint32_t sizeLow;
  uint32_t reserved0;
  uint32_t reserved1;
  char name[260];
  char shortName[14];
} FileDescription;

typedef struct FileMaskNode {
  char* dir;                 // drive and directory with trailing backslash, or ""
  char name[256];            // file name without extension
  char ext[256];             // extension without its dot
  struct FileMaskNode* next;
} FileMaskNode;

typedef struct FileMaskList {
  FileMaskNode* head;
  FileMaskNode* tail;
} FileMaskList;

// Settings for writing (SetCompExtraFeatures). No pointers: one layout for
// every build. Fields not named have no effect.
typedef struct CompExtraFeatures {
  int32_t format;            // 0: 4 = RAR 1.5 data, 5 = RAR 2.0 data, 6 = RAR 5 archives
  int32_t dictionaryCode;    // 4: 3..11 -> 2^(code+2) KB; in RAR 5 3..18 (to 1 GB; 32 MB when 0)
  int32_t multimedia;        // 8
  int32_t reserved12[3];
  int32_t type;              // 24: compression type 0..4; in RAR 5 0..5
  int32_t solid;             // 28
  int32_t reserved32[4];
  int32_t rebuild;           // 48: kFullSolidRebuild codes a solid archive's entries again on an add
  int32_t encrypt;           // 52: > 0 takes the password
  int32_t followLinks;       // 56: 1 stores what symbolic links point to, 0 the links themselves
  int32_t storePaths;        // 60
  int32_t volumeSize;        // 64: a new archive as a set of plain volumes of at most this many bytes; 0 one file
  int32_t reserved68[3];
  char password[544];        // 80
  char unused624[272];       // 624
  char relativePath[272];    // 896
  char inputPath[272];       // 1168
  int32_t selfExtracting;    // 1440
  int32_t reserved1444;
  uint8_t sfxSettings[2332]; // 1448: handed to the self-extracting library
  uint8_t reserved3780[8];
} CompExtraFeatures;

// Archive status values: what GetArchiveStatus answers after each call.
enum {
  kStatusOk = 0,
  kStatusMissingFile = 2,               // archive missing; reading or sfx library not loadable
  kStatusFileError = 5,                 // open, read, seek, move, delete, or short stored copy
  kStatusSizeUnknown = 6,               // archive size cannot be obtained
  kStatusNoMemory = 8,
  kStatusShortWrite = 101,              // archive write moved fewer bytes than asked
  kStatusSfxMissingFunction = 106,
  kStatusCancelled = 2926,
  kStatusNoTempDir = 8902,
  kStatusTempExtractFailed = 8903,
  kStatusDirectoryExists = 8904,
  kStatusBadDirectoryName = 8906,
  kStatusNeedsNewerVersion = 9501,
  kStatusVolumeNoAdd = 9949,
  kStatusVolumeNoDelete = 9950,
  kStatusContinuedBlock = 9951,
  kStatusEncryptedSolidRebuild = 9959,
  kStatusCrcError = 9962,
  kStatusTempDirForSfx = 9963,
  kStatusDamaged = 9964,
  kStatusEmptyList = 9967,
  kStatusNotRar = 9970,
  kStatusArchiveBusy = 9971,            // another change holds the archive and the host would not wait
  kStatusNotSupported = 32770,
  kStatusSfxDeclined = 32771
};

// Offsets inside the self-extracting settings block.
enum {
  kSfxSettingsSize = 2332,
  kSfxKindOffset = 0,
  kSfxLevelOffset = 4,
  kSfxVolumeSizeOffset = 8   // a volume size code 1..13, or a byte count
};

// Settings for extracting (SetDecompExtraFeatures), copied whole.
typedef struct DecompExtraFeatures {
  int32_t reserved0;
  int32_t pathsMode;         // 4: 0 names only, 1 strip relativePath, other: full names
  int32_t linkOptions;       // 8: kLinksOutsideAllowed makes link entries that lead outside the
                             //    output directory; any other value refuses them
  uint8_t reserved12[820];
  char relativePath[272];    // 832
  char outputPath[316];      // 1104
} DecompExtraFeatures;

// DecompExtraFeatures.linkOptions: a value no host writes by chance opts in.
#define kLinksOutsideAllowed 0x4F4B4E4C  // "LNKO"
// CompExtraFeatures.rebuild: an add to a solid archive extracts and codes
// every entry again instead of coding only the new files after the chain.
#define kFullSolidRebuild 0x444C4252  // "RBLD"

// The host's comment record: GetMainCommentArc fills it (the text stays
// valid until the next call or DoneArcFile), SetMainCommentArc and
// SetFileCommentsArc read it (a null text or length 0 removes the comment).
typedef struct MainComment {
  char* text;
  int32_t length;
} MainComment;

// One record of an archive file list (488 bytes in a 32-bit build).
#pragma pack(push, 4)
typedef struct ArcFileEntry {
  struct ArcFileEntry* next;
  char entryName[272];       // ANSI; a directory ends with a backslash
  uint32_t nameSize;
  uint64_t packSize;
  uint64_t unpSize;
  uint32_t fileTime;         // DOS time in the low 16 bits, date in the high 16 bits
  uint32_t attributes;
  uint32_t unpVer;
  uint32_t entryCrc;
  uint32_t hostOs;
  uint32_t method;
  int32_t commentSize;
  char* comment;
  uint32_t encrypted;
  uint32_t isFile;
  uint8_t reserved336[4];
  uint64_t blockOffset;
  uint32_t headFlags;
  uint8_t reserved352[16];
  uint32_t headSize;
  uint32_t headCrc;
  uint8_t reserved376[28];
  void* extraData;
  int32_t extraSize;
  uint8_t reserved412[12];
  uint32_t blockType;
  uint8_t reserved428[12];
  uint32_t methodCode;
  uint8_t reserved444[44];
} ArcFileEntry;
#pragma pack(pop)

typedef struct ArcFileList {
  int32_t count;
  ArcFileEntry* head;
  ArcFileEntry* tail;
} ArcFileList;

// The archive information block that GetExtraInfoArc copies (384 bytes).
enum {
  kArchiveInfoFields = 96,
  kInfoKind = 0,             // 4 RAR 1.5, 5 RAR 2.0, 6 newer
  kInfoVersionMajor = 1,
  kInfoVersionMinor = 2,
  kInfoDictionary = 3,       // KB, at least 64
  kInfoComment = 4,
  kInfoRecovery = 5,
  kInfoEncrypted = 6,
  kInfoSolid = 7,
  kInfoHostCode = 8,
  kInfoFileCount = 9,
  kInfoPackedLow = 10,
  kInfoPackedHigh = 11,
  kInfoUnpackedLow = 12,
  kInfoUnpackedHigh = 13,
  kInfoRatio = 14,
  kInfoLocked = 15,          // 1: the main header says the archive is locked
  kInfoAuthenticity = 16     // 1: it says the archive carries authenticity data (RAR 2.9-4.x)
};
typedef struct ArchiveInfo {
  int32_t field[96];
} ArchiveInfo;

// Host callbacks; each gets the host value registered beside it first.
typedef int32_t(RARFMT_CALL* FileNameProc)(HostValue host, const char* fromName, const char* toName);
typedef int32_t(RARFMT_CALL* ProgressProc)(HostValue host, int32_t percent, int32_t byteCount);
typedef int32_t(RARFMT_CALL* OkToReplaceProc)(HostValue host, FileDescription* existing, FileDescription* replacing);
typedef int32_t(RARFMT_CALL* GetNextDiskProc)(HostValue host, char* directory, int32_t zero, int32_t volume, int32_t volumeAgain);
typedef int32_t(RARFMT_CALL* SfxProgressProc)(HostValue host, int32_t percent);
typedef int32_t(RARFMT_CALL* SkipFileProc)(HostValue host, const char* fileName);
typedef int32_t(RARFMT_CALL* CryptKeyProc)(HostValue host, char* buffer, const char* archiveFileName, int32_t zero);
typedef int32_t(RARFMT_CALL* SignalProc)(HostValue host, uint32_t sizeLow, uint32_t sizeHigh, int32_t code);
typedef int32_t(RARFMT_CALL* WarningProc)(HostValue host, int32_t code);
// Codes of the warning callback. Both concern a change of an existing
// archive that another change holds: asked at once (busy) and again after a
// second of waiting (still waiting). Answer 0 waits on; any other gives up
// with kStatusArchiveBusy.
enum { kWarningArchiveBusy = 1, kWarningStillWaiting = 2 };
// kWarningHeaderDamaged: extraction or test met a header that does not
// check and goes on at the next one that does; the run ends with 9964.
enum { kWarningHeaderDamaged = 3 };
// kWarningEntryNotCreated + REASON comes just before the skip-file callback
// names an entry that extraction could not create: REASON is the system's
// error code, 0 when the cause is the archive's (a link whose target must be
// refused). The answer is not used; the skip-file answer decides.
// kWarningEntryNotRead + REASON comes when reading an entry's data from the
// archive failed (REASON the system's error code), before the run ends with
// status 5.
// kWarningArchiveNotRead + REASON: reading the archive's headers failed.
// kWarningLinkRefused + KIND comes before kWarningEntryNotCreated + 0 when
// the cause is what the archive says of the entry (and in a test for every
// entry that extraction would refuse so): KIND 1 a link whose target is absolute or leads out of the output
// directory (extraction with kLinksOutsideAllowed makes it), 2 a junction or
// a link to a Windows drive, 3 a hard link or file copy of an entry that is
// not extracted as a file before it (a test: not found whole before it).
enum { kWarningEntryNotCreated = 0x10000, kWarningEntryNotRead = 0x20000, kWarningArchiveNotRead = 0x30000,
       kWarningLinkRefused = 0x40000 };
enum { kLinkRefusedOutside = 1, kLinkRefusedWindowsPlace = 2, kLinkRefusedMissingEntry = 3 };

// ---- The 43 exports. Unless noted, the result carries no information: the
// host reads the outcome with GetArchiveStatus.

// Archive handle and status.
RARFMT_EXPORT uint16_t RARFMT_CALL GetArchiveStatus(void);
RARFMT_EXPORT int32_t RARFMT_CALL SetArchiveStatus(int32_t value);  // value & 0xFFFF
RARFMT_EXPORT int32_t RARFMT_CALL InitArcFile(const char* archiveName);
RARFMT_EXPORT int32_t RARFMT_CALL CreateArcFile(const char* archiveName);
RARFMT_EXPORT int32_t RARFMT_CALL DoneArcFile(void);
RARFMT_EXPORT int32_t RARFMT_CALL GetMainCommentArc(MainComment* comment);

// Comments: the archive's (of a new archive before its write, or of the
// archive on disk), and of every entry the list selects. The text is in the
// host's code page; a comment holds at most 65509 bytes (status 32770).
RARFMT_EXPORT int32_t RARFMT_CALL SetMainCommentArc(const MainComment* comment);
RARFMT_EXPORT int32_t RARFMT_CALL SetFileCommentsArc(FileMaskList* list, const MainComment* comment);

// The recovery record of the archive on disk: parity of percent (1..100) of
// the archive, or with percent 0 of at least parityBytes; a null record
// takes 3%. A record replaces an older one; every later change of the
// archive makes it anew. Strip removes it.
typedef struct RecoverySettings {
  int32_t percent;
  int32_t parityBytes;
} RecoverySettings;
RARFMT_EXPORT int32_t RARFMT_CALL AddDamageProtXionArc(const RecoverySettings* settings);
RARFMT_EXPORT int32_t RARFMT_CALL StripDamageProtXionArc(void);

// A repaired copy of the archive as targetName (null: "NAME.repaired.rar"
// beside it), never over an existing file; the archive is only read. With
// our recovery record the copy is the undamaged archive, status 0; else the
// entries whose data checks are salvaged, what is lost is named to the
// skip-file callback, and the status is 9964.
RARFMT_EXPORT int32_t RARFMT_CALL BuildUnDamagedArc(const char* targetName);

// File mask lists and option bits.
RARFMT_EXPORT FileMaskList* RARFMT_CALL InitFileMaskList(FileMaskList* list);
RARFMT_EXPORT int32_t RARFMT_CALL AppendFileMask(const char* mask, FileMaskList* list);  // 1 or 0
RARFMT_EXPORT int32_t RARFMT_CALL DoneFileMaskList(FileMaskList* list);
RARFMT_EXPORT int32_t RARFMT_CALL arOptionsOn(int32_t bits);     // returns bits
RARFMT_EXPORT int32_t RARFMT_CALL arOptionsOff(int32_t bits);    // returns ~bits
RARFMT_EXPORT int32_t RARFMT_CALL arOptionsAreOn(int32_t bits);  // 1 or 0

// Options, paths, password.
RARFMT_EXPORT int32_t RARFMT_CALL SetOutputPath(const char* path);
RARFMT_EXPORT int32_t RARFMT_CALL SetInputPath(const char* path);
RARFMT_EXPORT int32_t RARFMT_CALL SetRelativePath(const char* path);
RARFMT_EXPORT int32_t RARFMT_CALL SetCryptKey(const char* password);
RARFMT_EXPORT int32_t RARFMT_CALL SetCompExtraFeatures(const CompExtraFeatures* features);
RARFMT_EXPORT int32_t RARFMT_CALL SetDecompExtraFeatures(const DecompExtraFeatures* features);

// Callback registration.
RARFMT_EXPORT int32_t RARFMT_CALL SetSetFileNameProc(HostValue host, FileNameProc proc);
RARFMT_EXPORT int32_t RARFMT_CALL SetSetProgressProc(HostValue host, ProgressProc proc);
RARFMT_EXPORT int32_t RARFMT_CALL SetOkToReplaceProc(HostValue host, OkToReplaceProc proc);
RARFMT_EXPORT int32_t RARFMT_CALL SetGetNextDiskProc(HostValue host, GetNextDiskProc proc);
RARFMT_EXPORT int32_t RARFMT_CALL SetSetSfxProgressProc(HostValue host, SfxProgressProc proc);
RARFMT_EXPORT int32_t RARFMT_CALL SetSkipFileProc(HostValue host, SkipFileProc proc);
RARFMT_EXPORT int32_t RARFMT_CALL SetSetCryptKeyProc(HostValue host, CryptKeyProc proc);
RARFMT_EXPORT int32_t RARFMT_CALL SetSetSignalProc(HostValue host, SignalProc proc);
RARFMT_EXPORT int32_t RARFMT_CALL SetSetWarningProc(HostValue host, WarningProc proc);

// Writing.
RARFMT_EXPORT int32_t RARFMT_CALL CompressFileMaskListArc(FileMaskList* list);
RARFMT_EXPORT int32_t RARFMT_CALL DeleteFileMaskListArc(FileMaskList* list);
RARFMT_EXPORT int32_t RARFMT_CALL CreateDirectoryArc(const char* name);

// Reading.
RARFMT_EXPORT ArcFileList* RARFMT_CALL InitArcFileList(ArcFileList* list);
RARFMT_EXPORT int32_t RARFMT_CALL BuildArcFileList(ArcFileList* list, FileMaskList* masks);
RARFMT_EXPORT int32_t RARFMT_CALL DoneArcFileList(ArcFileList* list);
RARFMT_EXPORT int32_t RARFMT_CALL GetExtraInfoArc(ArchiveInfo* buffer);
RARFMT_EXPORT int32_t RARFMT_CALL ExtractFileMaskListArc(FileMaskList* list);
RARFMT_EXPORT int32_t RARFMT_CALL TestArc(void);

// Self-extracting programs; settings is the 2332-byte block.
RARFMT_EXPORT int32_t RARFMT_CALL CreateArcSfx2(const char* targetName, FileMaskList* list, uint8_t* settings);
RARFMT_EXPORT int32_t RARFMT_CALL CreateExeArc(const char* targetName, uint8_t* settings);

#ifdef __cplusplus
}
#endif

// ---- Layout checks.
#ifdef __cplusplus
#define RARFMT_STATIC_ASSERT static_assert
#else
#define RARFMT_STATIC_ASSERT _Static_assert
#endif

RARFMT_STATIC_ASSERT(sizeof(FileDescription) == 320, "FileDescription is 320 bytes");
RARFMT_STATIC_ASSERT(offsetof(FileDescription, name) == 44, "FileDescription.name");
RARFMT_STATIC_ASSERT(sizeof(CompExtraFeatures) == 3788, "CompExtraFeatures");
RARFMT_STATIC_ASSERT(offsetof(CompExtraFeatures, type) == 24, "CompExtraFeatures.type");
RARFMT_STATIC_ASSERT(offsetof(CompExtraFeatures, solid) == 28, "CompExtraFeatures.solid");
RARFMT_STATIC_ASSERT(offsetof(CompExtraFeatures, encrypt) == 52, "CompExtraFeatures.encrypt");
RARFMT_STATIC_ASSERT(offsetof(CompExtraFeatures, storePaths) == 60, "CompExtraFeatures.storePaths");
RARFMT_STATIC_ASSERT(offsetof(CompExtraFeatures, password) == 80, "CompExtraFeatures.password");
RARFMT_STATIC_ASSERT(offsetof(CompExtraFeatures, relativePath) == 896, "CompExtraFeatures.relativePath");
RARFMT_STATIC_ASSERT(offsetof(CompExtraFeatures, inputPath) == 1168, "CompExtraFeatures.inputPath");
RARFMT_STATIC_ASSERT(offsetof(CompExtraFeatures, selfExtracting) == 1440, "CompExtraFeatures.selfExtracting");
RARFMT_STATIC_ASSERT(offsetof(CompExtraFeatures, sfxSettings) == 1448, "CompExtraFeatures.sfxSettings");
RARFMT_STATIC_ASSERT(sizeof(DecompExtraFeatures) == 1420, "DecompExtraFeatures");
RARFMT_STATIC_ASSERT(offsetof(DecompExtraFeatures, pathsMode) == 4, "DecompExtraFeatures.pathsMode");
RARFMT_STATIC_ASSERT(offsetof(DecompExtraFeatures, linkOptions) == 8, "DecompExtraFeatures.linkOptions");
RARFMT_STATIC_ASSERT(offsetof(DecompExtraFeatures, relativePath) == 832, "DecompExtraFeatures.relativePath");
RARFMT_STATIC_ASSERT(offsetof(DecompExtraFeatures, outputPath) == 1104, "DecompExtraFeatures.outputPath");
RARFMT_STATIC_ASSERT(sizeof(ArchiveInfo) == 384, "ArchiveInfo");

#if UINTPTR_MAX == 0xFFFFFFFF
RARFMT_STATIC_ASSERT(sizeof(FileMaskNode) == 520, "FileMaskNode");
RARFMT_STATIC_ASSERT(offsetof(FileMaskNode, name) == 4, "FileMaskNode.name");
RARFMT_STATIC_ASSERT(offsetof(FileMaskNode, ext) == 260, "FileMaskNode.ext");
RARFMT_STATIC_ASSERT(offsetof(FileMaskNode, next) == 516, "FileMaskNode.next");
RARFMT_STATIC_ASSERT(sizeof(FileMaskList) == 8, "FileMaskList");
RARFMT_STATIC_ASSERT(sizeof(ArcFileList) == 12, "ArcFileList");
RARFMT_STATIC_ASSERT(sizeof(MainComment) == 8, "MainComment");
RARFMT_STATIC_ASSERT(sizeof(ArcFileEntry) == 488, "ArcFileEntry");
RARFMT_STATIC_ASSERT(offsetof(ArcFileEntry, entryName) == 4, "ArcFileEntry.entryName");
RARFMT_STATIC_ASSERT(offsetof(ArcFileEntry, nameSize) == 276, "ArcFileEntry.nameSize");
RARFMT_STATIC_ASSERT(offsetof(ArcFileEntry, packSize) == 280, "ArcFileEntry.packSize");
RARFMT_STATIC_ASSERT(offsetof(ArcFileEntry, unpSize) == 288, "ArcFileEntry.unpSize");
RARFMT_STATIC_ASSERT(offsetof(ArcFileEntry, fileTime) == 296, "ArcFileEntry.fileTime");
RARFMT_STATIC_ASSERT(offsetof(ArcFileEntry, attributes) == 300, "ArcFileEntry.attributes");
RARFMT_STATIC_ASSERT(offsetof(ArcFileEntry, unpVer) == 304, "ArcFileEntry.unpVer");
RARFMT_STATIC_ASSERT(offsetof(ArcFileEntry, entryCrc) == 308, "ArcFileEntry.entryCrc");
RARFMT_STATIC_ASSERT(offsetof(ArcFileEntry, hostOs) == 312, "ArcFileEntry.hostOs");
RARFMT_STATIC_ASSERT(offsetof(ArcFileEntry, method) == 316, "ArcFileEntry.method");
RARFMT_STATIC_ASSERT(offsetof(ArcFileEntry, commentSize) == 320, "ArcFileEntry.commentSize");
RARFMT_STATIC_ASSERT(offsetof(ArcFileEntry, comment) == 324, "ArcFileEntry.comment");
RARFMT_STATIC_ASSERT(offsetof(ArcFileEntry, encrypted) == 328, "ArcFileEntry.encrypted");
RARFMT_STATIC_ASSERT(offsetof(ArcFileEntry, isFile) == 332, "ArcFileEntry.isFile");
RARFMT_STATIC_ASSERT(offsetof(ArcFileEntry, blockOffset) == 340, "ArcFileEntry.blockOffset");
RARFMT_STATIC_ASSERT(offsetof(ArcFileEntry, headFlags) == 348, "ArcFileEntry.headFlags");
RARFMT_STATIC_ASSERT(offsetof(ArcFileEntry, headSize) == 368, "ArcFileEntry.headSize");
RARFMT_STATIC_ASSERT(offsetof(ArcFileEntry, headCrc) == 372, "ArcFileEntry.headCrc");
RARFMT_STATIC_ASSERT(offsetof(ArcFileEntry, extraData) == 404, "ArcFileEntry.extraData");
RARFMT_STATIC_ASSERT(offsetof(ArcFileEntry, extraSize) == 408, "ArcFileEntry.extraSize");
RARFMT_STATIC_ASSERT(offsetof(ArcFileEntry, blockType) == 424, "ArcFileEntry.blockType");
RARFMT_STATIC_ASSERT(offsetof(ArcFileEntry, methodCode) == 440, "ArcFileEntry.methodCode");
#endif

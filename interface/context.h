// The archive context: the one global record that every part of the plug-in
// works on. Fields are grouped by the reset that clears them (see reset.h).
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/file_io.h"
#include "platform/platform.h"
#include "rarfmt.h"

// 260 characters of the host and the terminator, held in UTF-8 (up to three
// bytes for a character the host's code page takes in one or two).
constexpr int kPathSize = 3 * 260 + 1;
// A file read for an entry: the input path, then the entry's name of up to
// 255 bytes; the input path is not counted against the name.
constexpr int kSourcePathSize = kPathSize + 256;
constexpr int kPasswordSize = 264;  // 263 characters and the terminator

template <typename Proc>
struct Callback {
  HostValue host;
  Proc proc;
};

struct HostCallbacks {
  Callback<FileNameProc> fileName;
  Callback<ProgressProc> progress;
  Callback<OkToReplaceProc> okToReplace;
  Callback<GetNextDiskProc> nextDisk;
  Callback<SfxProgressProc> sfxProgress;
  Callback<SkipFileProc> skipFile;
  Callback<CryptKeyProc> cryptKey;
  Callback<SignalProc> signal;    // function pointer never cleared
  Callback<WarningProc> warning;  // function pointer never cleared
};

// Compression settings, reset to their defaults by SetCompExtraFeatures.
struct CompressionSettings {
  int32_t archiveFormat;     // 5 = RAR 2.0 data, 4 = RAR 1.5 data, 0 = nothing set
  int32_t dictionarySize;    // KB
  int32_t multimedia;
  int32_t compressionType;   // 0..4
  int32_t solid;
  int32_t storePaths;
  int32_t selfExtracting;
  uint8_t sfxSettings[2332];
  int32_t typeGiven;         // 1: the host chose the type; 0: a change keeps the archive's
  int32_t dictionaryGiven;   // 1: the host chose the dictionary; 0: a change keeps the archive's
  int32_t fullRebuild;       // 1: an add to a solid archive codes every entry again
  int32_t volumeSize;        // a new archive as plain volumes of at most this many bytes; 0 one file
};

// The archive being written (see archive_output.h): the file holds
// everything before `start`, the buffer the `count` bytes after it, and the
// file's own position is `start`.
struct ArchiveBuffer {
  FileHandle handle = kInvalidHandle;
  std::unique_ptr<uint8_t[]> bytes;
  int64_t start = 0;
  int32_t count = 0;
  bool failed = false;
};

struct Encoder;
struct EntryWorkers;
// Owned by the context, made and released by the layer that knows the type.
template <class T>
using Released = std::unique_ptr<T, void (*)(T*)>;

struct ArchiveContext {
  // Settings group: kept by InitArcFile, cleared by DoneArcFile.
  void* moduleHandle;        // never cleared
  char outputPath[kPathSize];
  uint16_t options;
  char inputPath[kPathSize];
  char relativePath[kPathSize];

  // Callback group.
  HostCallbacks callbacks;

  // Per-archive group: cleared by InitArcFile and DoneArcFile.
  FileHandle sourceHandle;
  FileHandle inputHandle;
  FileHandle archiveHandle;
  char archiveName[kPathSize];
  char archiveTempName[kPathSize + 32];  // a new archive's name while it is written
  ArchiveBuffer archiveOutput;
  char tempPath[kPathSize];
  char sfxWorkName[kPathSize];
  int32_t archiveStatus;
  int32_t newArchive;
  int32_t testMode;
  int32_t listBuilt;
  int32_t needsNewer;
  int32_t volumeArchive;
  int32_t cipherVersion;     // 0, 1 (password from the options), 15 or 20 while writing
  int32_t readPosition;
  int32_t mainHeaderOffset;  // -1 after a reset
  int32_t mainHeaderSize;
  int32_t firstEntryOffset;
  int32_t archiveVersion;
  int32_t archiveDictionary;
  int32_t solidArchive;
  // The password entries are enciphered with (SetCryptKey, the compression
  // settings), and the host's last answer to the reading library's request
  // for one: separate values, so that a listing or extraction never changes
  // what a later write enciphers with. A solid rebuild enciphers its
  // entries again with the password they were read with.
  char writePassword[kPasswordSize];
  char readPassword[kPasswordSize];
  int32_t encryptionFlag;
  int32_t markerOffset;
  int32_t sfxHeadLength;  // bytes of program head copied in front of the archive being written
  char sfxTargetName[kPathSize];
  uint8_t recoveryRecord;
  uint8_t lockedArchive;       // the main header says the archive is locked
  uint8_t authenticityData;    // ... or that it carries authenticity data
  int32_t archiveInfo[96];   // the archive information block, 384 bytes
  FileVersion archiveSeen;   // the archive as InitArcFile found it; a change learns it again when it differs
  std::string newArchiveComment;  // the comment a new archive is written with (the archive's bytes)
  std::string handedComment;      // the comment GetMainCommentArc handed out, in the host's form

  // Working group: never reset; each user sets what it reads.
  int32_t optimalSelected;
  // While an archive write runs: the encoder of the host's thread, and the
  // workers that code entries ahead of it.
  Released<Encoder> encoder{nullptr, nullptr};
  Released<EntryWorkers> workers{nullptr, nullptr};
  int32_t workerLimit;                  // threads a write may compress on; 0: one per usable processor
  int64_t workerEntries;                // entries written from a worker's data so far (tests look at it)
  int64_t blocksCodedBehind;            // blocks a second thread coded behind the parser, over all writes (a measure)
  char sfxLibraryDirectory[kPathSize];  // where the self-extracting library is looked for; empty: beside the plug-in

  CompressionSettings compression;
  int32_t followLinks;       // 1: a symbolic link is added as what it points to (set with the compression settings)
  DecompExtraFeatures decompression;  // the host's record, copied whole
};

// Records a failure unless one is already recorded: the first failure stands.
inline void SetStatus(ArchiveContext& context, int32_t value) {
  if (context.archiveStatus == 0) context.archiveStatus = value;
}

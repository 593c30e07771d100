// One open archive: the handle behind the call interface.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "unrar/archive.h"
#include "unrar/bit_input.h"
#include "unrar/crypt.h"
#include "unrar/entry_keys.h"
#include "unrar/unpack20.h"
#include "unrar/unpack29.h"
#include "unrar/unrar.h"
#include "unrar/window.h"

namespace unrar {

struct Unpack15Chain;  // the RAR 1.5 decoder's state, see unpack15_chain.h
struct Unpack15ChainDeleter {
  void operator()(Unpack15Chain* chain) const;
};
struct Unpack50Chain;  // the RAR 5 decoder's state, see unpack50_chain.h
struct Unpack50ChainDeleter {
  void operator()(Unpack50Chain* chain) const;
};

// A directory extracted in this run: its mode and time are set when the
// archive is closed, after everything inside it was written.
struct PendingDirectory {
  OsDestination where;
  OsFinish finish;
  size_t depth = 0;  // separators in where.relative
};

struct Session {
  Session();
  ~Session();

  unsigned openMode = RAR_OM_LIST;
  std::string firstVolumeName;
  Volume volume;
  bool archiveSolid = false;
  bool newNaming = false;
  bool isVolumeSet = false;

  FileHeader header;               // the entry last delivered by a read-header call
  bool headerPending = false;      // read, not yet processed
  bool volumeFailed = false;       // the current entry's next volume could not be had

  std::string password;
  bool hasPassword = false;
  KeyCache keys;                   // AES keys derived from the password, per salt
  EntryKeys entryKeys;             // the current entry's, when it is enciphered with AES

  UNRARCALLBACK callback = nullptr;
  RAR_LPARAM callbackData = 0;
  CHANGEVOLPROC changeVolProc = nullptr;
  PROCESSDATAPROC processDataProc = nullptr;

  // Decoder state that carries over along a solid chain.
  Window window;
  Unpack20 unpack20;
  Unpack29 unpack29;
  std::unique_ptr<PpmModel> ppm;   // the RAR 2.9 decoder's PPM model, made at its first use
  std::unique_ptr<Unpack15Chain, Unpack15ChainDeleter> unpack15;
  std::unique_ptr<Unpack50Chain, Unpack50ChainDeleter> unpack50;
  BitInput input;
  bool chainUsable = false;        // window and decoder hold the previous entry's end
  uint8_t chainVersion = 0;

  // The volumes of the set as far as they are known, first one first, and
  // the index of the one open in `volume`.
  std::vector<std::string> volumeNames;
  size_t volumeIndex = 0;
  uint64_t firstMarkerPos = 0;     // length of a program stub in front of the first volume
  uint64_t entriesDelivered = 0;   // entries the read-header calls have handed over
  uint64_t entryOrdinal = 0;       // the current entry's place among them
  std::vector<PendingDirectory> directories;
  // A test's entries found whole, by their place below the destination:
  // what a hard link or file copy after them may name.
  std::unordered_set<std::string> testedPlaces;
  OsDirectoryCache directoryCache;  // the directory the last extracted object went into
};

// The name of volume `index` of the set (0: the first), found by the naming
// scheme or asked for through the callbacks; false when it cannot be had.
bool VolumeNameAt(Session& s, size_t index, std::string& name);
// True when the volume says that another one follows it.
bool VolumeContinues(const std::string& name);

// Steps of the handle's calls (extract.cpp).
int ReadHeaderInto(Session& s);
// Destination names are in the OEM code page unless utf8Names.
int ProcessEntry(Session& s, int operation, const char* destPath, const char* destName,
                 bool utf8Names = false);
// The archive comment of a service header (RAR 2.9-4.x, RAR 5), at most
// maxSize bytes; ERAR_END_ARCHIVE when the archive has none. Leaves the
// session where it was, before the first entry.
int ReadArchiveComment(Session& s, std::string& text, size_t maxSize);
// Sets the modes and times of the directories extracted so far.
void FinishDirectories(Session& s);

// Asks the caller's callbacks; false when they say stop.
bool NotifyVolumeChange(Session& s, char* name, size_t capacity, int mode);
bool AskPassword(Session& s);
// Lets the session's volumes ask it for the password of enciphered headers.
void ConnectHeaderPassword(Session& s);
// Takes what the first volume's main header says about the set.
void TakeMainFlags(Session& s);

}  // namespace unrar

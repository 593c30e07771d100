// Walking the entries and processing one: skip, test or extract, with the
// entry's data followed across volumes, deciphered, decoded and checked.
#include <algorithm>
#include <cstring>
#include <vector>

#include "unrar/blake2sp.h"
#include "unrar/build_features.h"
#include "unrar/crc32.h"
#include "unrar/crypto.h"
#include "unrar/session.h"
#include "unrar/text.h"
#include "unrar/unpack15_chain.h"
#include "unrar/unpack29_ppm.h"
#include "unrar/unpack50.h"
#include "unrar/unpack50_chain.h"

namespace unrar {

Session::Session() = default;
Session::~Session() {
  FinishDirectories(*this);
  ReleaseUnpack15(*this);
  ReleaseUnpack50(*this);
  CloseVolume(volume);
  OsRestoreSignals();
}

bool NotifyVolumeChange(Session& s, char* name, size_t capacity, int mode) {
  // The caller sees the name in its narrow encoding and may rewrite it.
  char narrow[RAR_NAME_CAPACITY] = {};
  std::strncpy(narrow, OsUtf8ToNarrow(name).c_str(), sizeof narrow - 1);
  bool asked = false;
  bool stop = false;
  if (s.callback) {
    asked = true;
    stop = s.callback(UCM_CHANGEVOLUME, s.callbackData, reinterpret_cast<RAR_LPARAM>(narrow), mode) == -1;
  }
  if (!stop && s.changeVolProc) {
    asked = true;
    stop = s.changeVolProc(narrow, mode) == 0;
  }
  narrow[sizeof narrow - 1] = 0;
  std::strncpy(name, OsNarrowToUtf8(narrow).c_str(), capacity - 1);
  name[capacity - 1] = 0;
  if (stop) return false;
  // Nobody to ask for a missing volume: give up rather than loop.
  return asked || mode == RAR_VOL_NOTIFY;
}

bool AskPassword(Session& s) {
  if (!s.callback) return false;
  char buffer[kMaxPasswordBytes + 1] = {};
  if (s.callback(UCM_NEEDPASSWORD, s.callbackData, reinterpret_cast<RAR_LPARAM>(buffer),
                 sizeof buffer) == -1)
    return false;
  buffer[sizeof buffer - 1] = 0;
  if (buffer[0] == 0) return false;
  s.password = buffer;
  s.hasPassword = true;
  return true;
}

namespace {

// The password of enciphered headers, in UTF-8.
bool HeaderPasswordOfSession(void* opaque, std::string& password) {
  Session& s = *static_cast<Session*>(opaque);
  if (!s.hasPassword && !AskPassword(s)) return false;
  password = OsNarrowToUtf8(s.password);
  return true;
}

}  // namespace

void ConnectHeaderPassword(Session& s) {
  s.volume.password.get = HeaderPasswordOfSession;
  s.volume.password.opaque = &s;
  s.volume.password.cache = &s.keys;
}

void TakeMainFlags(Session& s) {
  const uint16_t flags = s.volume.mainFlags;
  s.archiveSolid = (flags & kMainSolid) != 0;
  s.isVolumeSet = (flags & kMainVolume) != 0;
  s.newNaming = (flags & kMainNewNaming) != 0;
}

bool VolumeNameAt(Session& s, size_t index, std::string& found) {
  constexpr unsigned kMaxVolumeAsks = 64;
  if (index < s.volumeNames.size()) {
    found = s.volumeNames[index];
    return true;
  }
  if (index != s.volumeNames.size() || s.volumeNames.empty()) return false;
  const std::string& last = s.volumeNames.back();
  char name[RAR_NAME_CAPACITY] = {};
  std::strncpy(name, NextVolumeName(last, s.newNaming).c_str(), sizeof name - 1);
  for (unsigned asks = 0; !OsIsFile(OsSystemPath(name)); asks++) {
    if (asks == kMaxVolumeAsks || !NotifyVolumeChange(s, name, sizeof name, RAR_VOL_ASK)) return false;
  }
  // The volume just read again would go round in circles.
  if (last == name) return false;
  s.volumeNames.emplace_back(name);
  found = name;
  return true;
}

bool VolumeContinues(const std::string& name) {
  Volume v;
  bool more = false;
  if (OpenVolume(v, name) == ERAR_SUCCESS) {
    FileHeader h;
    bool lastSplit = false;
    while (ReadNextFileHeader(v, h) == ERAR_SUCCESS) lastSplit = (h.flags & kFileSplitAfter) != 0;
    more = v.sawEndBlock ? (v.endFlags & kEndNextVolume) != 0 : lastSplit;
  }
  CloseVolume(v);
  return more;
}

namespace {

constexpr size_t kMaxLinkTarget = 4095;
constexpr size_t kStoredChunk = 0x40000;

// Opens the volume after the current one, asking the caller when it is
// missing, and tells the caller it moves on.
int OpenNextVolume(Session& s) {
  // The names found so far are kept: a volume asked for once is not asked
  // for again.
  std::string next;
  if (!VolumeNameAt(s, s.volumeIndex + 1, next)) return ERAR_EOPEN;
  char name[RAR_NAME_CAPACITY] = {};
  std::strncpy(name, next.c_str(), sizeof name - 1);
  if (!NotifyVolumeChange(s, name, sizeof name, RAR_VOL_NOTIFY)) return ERAR_EOPEN;
  const std::vector<uint8_t> previousFirst = s.volume.firstBlock;
  const int rc = OpenVolume(s.volume, next);
  if (rc != ERAR_SUCCESS) return rc;
  s.volumeIndex++;
  // A volume that does not continue this one: the first of a set, or a copy
  // of the volume just read.
  if ((s.volume.mainFlags & kMainFirstVolume) || !(s.volume.mainFlags & kMainVolume) ||
      (!previousFirst.empty() && s.volume.firstBlock == previousFirst))
    return ERAR_BAD_ARCHIVE;
  if (!s.newNaming) s.newNaming = (s.volume.mainFlags & kMainNewNaming) != 0;
  return ERAR_SUCCESS;
}

// Moves to the next part of the current entry in the next volume.
int MoveToNextPart(Session& s) {
  if (s.volumeFailed) return ERAR_EOPEN;  // asked once per entry
  int rc = OpenNextVolume(s);
  if (rc != ERAR_SUCCESS) {
    s.volumeFailed = true;
    return rc;
  }
  FileHeader next;
  rc = ReadNextFileHeader(s.volume, next);
  if (rc == ERAR_END_ARCHIVE) return ERAR_BAD_ARCHIVE;
  if (rc != ERAR_SUCCESS) return rc;
  if (!(next.flags & kFileSplitBefore)) return ERAR_BAD_ARCHIVE;
  s.header = std::move(next);
  return ERAR_SUCCESS;
}

// Passes over the rest of a split entry, to the volume of its last part.
int FinishParts(Session& s) {
  while (s.header.flags & kFileSplitAfter) {
    const int rc = MoveToNextPart(s);
    if (rc != ERAR_SUCCESS) return rc;
  }
  return ERAR_SUCCESS;
}

// The packed bytes of the current entry, across its parts, deciphered.
struct PackedStream {
  Session* s = nullptr;
  uint64_t partLeft = 0;
  enum class Cipher { kNone, kBytes13, kStream, kBlock, kAes } cipher = Cipher::kNone;
  ByteCipher13 bytes13;
  StreamCipher stream;
  BlockCipher block;
  AesCbcDecryptor aes;
  uint8_t ready[16] = {};
  size_t readyPos = 0, readyLen = 0;
  int volumeError = ERAR_SUCCESS;

  bool Start() {
    partLeft = s->header.packSize;
    return OsSeek(s->volume.file, s->header.dataPos);
  }

  // Raw bytes of the parts; -1 on a read error.
  ptrdiff_t ReadRaw(uint8_t* dst, size_t n) {
    size_t done = 0;
    while (done < n) {
      if (partLeft == 0) {
        if (!(s->header.flags & kFileSplitAfter) || volumeError != ERAR_SUCCESS) break;
        volumeError = MoveToNextPart(*s);
        if (volumeError != ERAR_SUCCESS || !Start()) break;
        continue;
      }
      const size_t want = static_cast<size_t>(std::min<uint64_t>(n - done, partLeft));
      const ptrdiff_t got = OsRead(s->volume.file, dst + done, want);
      if (got < 0) return -1;
      if (got == 0) {  // the volume ends inside the entry
        partLeft = 0;
        s->header.flags &= static_cast<uint16_t>(~kFileSplitAfter);
        break;
      }
      done += static_cast<size_t>(got);
      partLeft -= static_cast<uint64_t>(got);
    }
    return static_cast<ptrdiff_t>(done);
  }

  ptrdiff_t ReadFull(uint8_t* dst, size_t n) {
    size_t done = 0;
    while (done < n) {
      const ptrdiff_t got = ReadRaw(dst + done, n - done);
      if (got < 0) return -1;
      if (got == 0) break;
      done += static_cast<size_t>(got);
    }
    return static_cast<ptrdiff_t>(done);
  }

  ptrdiff_t Read(uint8_t* dst, size_t n) {
    if (cipher == Cipher::kNone || cipher == Cipher::kStream || cipher == Cipher::kBytes13) {
      const ptrdiff_t got = ReadRaw(dst, n);
      if (got > 0 && cipher == Cipher::kStream) stream.Apply(dst, static_cast<size_t>(got));
      if (kHaveAes && got > 0 && cipher == Cipher::kBytes13) bytes13.Decipher(dst, static_cast<size_t>(got));
      return got;
    }
    // The block cipher works on whole 16-byte blocks; a partial block at
    // the very end carries nothing.
    size_t done = 0;
    while (done < n) {
      if (readyPos < readyLen) {
        const size_t k = std::min(readyLen - readyPos, n - done);
        std::memcpy(dst + done, ready + readyPos, k);
        readyPos += k;
        done += k;
        continue;
      }
      if (n - done >= 16) {
        const size_t want = (n - done) & ~size_t{15};
        const ptrdiff_t got = ReadFull(dst + done, want);
        if (got < 0) return -1;
        const size_t blocks = static_cast<size_t>(got) & ~size_t{15};
        if (!DecipherBlocks(dst + done, blocks)) return -1;
        done += blocks;
        if (static_cast<size_t>(got) < want) break;
      } else {
        const ptrdiff_t got = ReadFull(ready, 16);
        if (got < 0) return -1;
        if (got < 16) break;
        if (!DecipherBlocks(ready, 16)) return -1;
        readyPos = 0;
        readyLen = 16;
      }
    }
    return static_cast<ptrdiff_t>(done);
  }

  // Both block ciphers work on 16-byte blocks.
  bool DecipherBlocks(uint8_t* data, size_t size) {
    if (kHaveAes && cipher == Cipher::kAes) return DecryptAesCbc(aes, data, size);
    block.Decipher(data, size);
    return true;
  }

  static ptrdiff_t ReadFn(void* opaque, uint8_t* dst, size_t size) {
    return static_cast<PackedStream*>(opaque)->Read(dst, size);
  }
};

// Where an entry's unpacked bytes go.
struct EntrySink {
  Session* s = nullptr;
  uint32_t crc = 0xFFFFFFFFu;
  uint16_t checksum14 = 0;         // RAR 1.3/1.4 entries
  Blake2sp* blake2 = nullptr;      // for entries that carry no CRC-32
  OsFile* out = nullptr;
  std::string* collect = nullptr;  // a link's target or a comment is kept in memory
  size_t collectLimit = kMaxLinkTarget;
  bool collectOverflow = false;    // more than collectLimit: the rest is checked, not kept
  bool report = true;       // call the caller's data callbacks
  bool writeError = false;
  bool stopped = false;

  static bool Fn(void* opaque, const uint8_t* data, size_t size) {
    auto& k = *static_cast<EntrySink*>(opaque);
    k.crc = Crc32Update(k.crc, data, size);
    if (kHaveAes && k.s->header.hasOldChecksum) k.checksum14 = UpdateChecksum14(k.checksum14, data, size);
    if (k.blake2) k.blake2->Update(data, size);
    if (k.out && !OsWrite(*k.out, data, size)) {
      k.writeError = true;
      return false;
    }
    if (k.collect && k.collect->size() + size > k.collectLimit) {
      k.collectOverflow = true;
      k.collect = nullptr;
    }
    if (k.collect) k.collect->append(reinterpret_cast<const char*>(data), size);
    if (!k.report) return true;
    Session& s = *k.s;
    if (s.callback && s.callback(UCM_PROCESSDATA, s.callbackData,
                                 reinterpret_cast<RAR_LPARAM>(data),
                                 static_cast<RAR_LPARAM>(size)) == -1)
      k.stopped = true;
    if (s.processDataProc &&
        s.processDataProc(const_cast<unsigned char*>(data), static_cast<int>(size)) == 0)
      k.stopped = true;
    return !k.stopped;
  }
};

// A name in the system's form as a relative path that stays below the
// destination: no drive, no root, no "." or ".." components. Only the
// system's separator separates: a backslash that is part of a POSIX name
// stays in it.
std::string SafeRelativePath(const std::string& name) {
  std::string path;
  size_t i = 0;
  if (name.size() >= 2 && name[1] == ':') i = 2;
  std::string component;
  auto flush = [&]() {
    if (!component.empty() && component != "." && component != "..") {
      if (!path.empty()) path += OsSeparator();
      path += component;
    }
    component.clear();
  };
  for (; i < name.size(); i++) {
    const char c = name[i];
    if (c == OsSeparator()) flush();
    else component += c;
  }
  flush();
  return path;
}

std::string StoredNameUtf8(const FileHeader& h) {
  if (!h.wideName.empty()) return WideToUtf8(h.wideName);
  if (h.hostOs <= RAR_OS_WIN32) return OemToUtf8(h.name);
  return h.name;
}

// A wide name is already in the system's form; a narrow one is OEM, with
// either separator.
std::string NameArgument(const char* name, bool utf8) { return utf8 ? std::string(name) : OsSystemPath(OemToUtf8(name)); }

std::string WithoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && path.back() == OsSeparator()) path.pop_back();
  return path;
}

// Where the entry goes. A full destination name inside the given directory
// is walked below it; a name alone is walked below its own directory.
bool DestinationOf(const FileHeader& h, const char* destPath, const char* destName, bool utf8,
                   OsDestination& out) {
  std::string root =
      destPath && *destPath ? WithoutTrailingSeparators(NameArgument(destPath, utf8)) : "";
  if (destName && *destName) {
    const std::string name = NameArgument(destName, utf8);
    if (!root.empty() && name.size() > root.size() + 1 && name.compare(0, root.size(), root) == 0 &&
        name[root.size()] == OsSeparator()) {
      out.root = root;
      out.relative = SafeRelativePath(name.substr(root.size() + 1));
    } else {
      const size_t slash = name.find_last_of(OsSeparator());
      out.root = slash == std::string::npos ? "" : name.substr(0, slash == 0 ? 1 : slash);
      out.relative = SafeRelativePath(slash == std::string::npos ? name : name.substr(slash + 1));
    }
  } else {
    out.root = root;
    out.relative = SafeRelativePath(OsSystemPath(StoredNameUtf8(h)));
  }
  return !out.relative.empty();
}

bool IsLinkEntry(const FileHeader& h) {
  return h.hostOs == RAR_OS_UNIX && (h.attributes & 0xF000) == 0xA000;
}

// What the extracted object keeps of its entry: the DOS time, a Unix
// host's permission bits (never setuid, setgid or sticky), a DOS or Windows
// host's read-only, hidden and system bits.
OsFinish FinishOf(const FileHeader& h) {
  OsFinish f;
  f.setTime = OsDosTimeToUnix(h.fileTime, f.time);
  if (h.hostOs == RAR_OS_UNIX) {
    f.exactMode = true;
    f.mode = h.attributes & 0777;
  } else if (h.hostOs <= RAR_OS_WIN32) {
    f.readOnly = (h.attributes & 0x01) != 0;
    f.hidden = (h.attributes & 0x02) != 0;
    f.system = (h.attributes & 0x04) != 0;
  }
  return f;
}

// Unpacked into the plug-in's own tree (a rebuild, which keeps each entry's
// attributes from its header): nobody but the owner reads it meanwhile.
OsFinish PrivateFinishOf(const FileHeader& h, bool directory) {
  OsFinish f = FinishOf(h);
  f.exactMode = true;
  f.mode = directory ? 0700 : 0600;
  f.readOnly = false;
  return f;
}

// A link may be made only when what it names stays below the destination's
// root: relative, and never more ".." than the directories above the link.
bool LinkStaysInside(const std::string& relative, const std::string& target) {
  if (target.empty() || target[0] == '/' || target.find('\0') != std::string::npos) return false;
  size_t depth = 0;
  for (const char c : relative) depth += c == OsSeparator() ? 1 : 0;
  size_t i = 0;
  while (i <= target.size()) {
    const size_t end = std::min(target.find('/', i), target.size());
    const std::string part = target.substr(i, end - i);
    if (part == "..") {
      if (depth == 0) return false;
      depth--;
    } else if (!part.empty() && part != ".") {
      depth++;
    }
    i = end + 1;
  }
  return true;
}

int PlaceResult(OsPlace place) {
  switch (place) {
    case OsPlace::kDone: return ERAR_SUCCESS;
    case OsPlace::kThroughLink: return ERAR_EREFERENCE;
    case OsPlace::kFailed: break;
  }
  return ERAR_ECREATE;
}

#ifdef UNRAR_WITHOUT_UNPACK29
constexpr bool kHaveUnpack29 = false;  // the self-extracting program reads only what we write
#else
constexpr bool kHaveUnpack29 = true;
#endif

bool IsUnpack29(uint8_t unpVer) { return kHaveUnpack29 && (unpVer == 29 || unpVer == 36); }

bool IsSupportedCompressed(const Session& s, uint8_t unpVer) {
  if (s.volume.rar5) return unpVer == kUnpackVersion5 && HaveUnpack50();
  // RAR 1.3/1.4 data (versions 10 and 13) is the RAR 1.5 format.
  return unpVer == 20 || unpVer == 26 || IsUnpack29(unpVer) || (unpVer >= 10 && unpVer <= 15 && HaveUnpack15());
}

// The decoder whose state a solid entry continues.
uint8_t ChainVersionOf(const FileHeader& h) {
  if (h.unpVer <= 15) return 15;
  if (h.unpVer == kUnpackVersion5) return h.unpVer;
  return IsUnpack29(h.unpVer) ? 29 : 20;
}

// Where the entries' stored names are placed: the destination of this one
// without its stored name. False when the destination is not built from it.
bool ArchiveRootOf(const FileHeader& h, const OsDestination& where, std::string& root) {
  const std::string full = where.root.empty() ? where.relative : where.root + OsSeparator() + where.relative;
  const std::string stored = SafeRelativePath(OsSystemPath(StoredNameUtf8(h)));
  if (stored.empty() || full.size() < stored.size() ||
      full.compare(full.size() - stored.size(), stored.size(), stored) != 0)
    return false;
  if (full.size() == stored.size()) {
    root.clear();
    return true;
  }
  if (full[full.size() - stored.size() - 1] != OsSeparator()) return false;
  root = full.substr(0, full.size() - stored.size());
  return true;
}

// A hard link or file copy of a RAR 5 archive: a copy of the entry it
// names, extracted before it below the same directory.
int CopyNamedEntry(const FileHeader& h, const OsDestination& where) {
  const std::string named = SafeRelativePath(OsSystemPath(h.redirTarget));
  std::string root, below;
  if (ArchiveRootOf(h, where, root)) {
    below = named;
  } else {
    // Names without their directories: the entry it names lies beside it.
    const size_t slash = named.find_last_of(OsSeparator());
    root = where.root;
    below = slash == std::string::npos ? named : named.substr(slash + 1);
  }
  // The entry it names was not extracted as a file before it, or a link on
  // the way to it could lead out of the destination: nothing is read
  // through a link.
  if (!OsIsFileBelow(root, below)) return ERAR_EREFERENCE;
  const std::string source = root.empty() || root.back() == OsSeparator() ? root + below : root + OsSeparator() + below;
  OsFile in;
  if (!OsOpenRead(in, source)) return ERAR_ECREATE;
  OsOutputFile out;
  const int placed = PlaceResult(OsCreateFileAt(where, out));
  if (placed != ERAR_SUCCESS) {
    OsClose(in);
    return placed;
  }
  std::vector<uint8_t> buffer(kStoredChunk);
  int rc = ERAR_SUCCESS;
  for (;;) {
    const ptrdiff_t got = OsRead(in, buffer.data(), buffer.size());
    if (got < 0) rc = ERAR_EREAD;
    if (got <= 0) break;
    if (!OsWrite(out.file, buffer.data(), static_cast<size_t>(got))) {
      rc = ERAR_EWRITE;
      break;
    }
  }
  OsClose(in);
  if (rc != ERAR_SUCCESS) {
    OsAbandonFile(out);
    return rc;
  }
  return OsCommitFile(out, FinishOf(h)) ? ERAR_SUCCESS : ERAR_EWRITE;
}

// Whether a symbolic link whose data or header names TARGET may be made at
// RELATIVE below the destination. ANY_LINK: wherever the target leads.
bool LinkMayBeMade(const std::string& relative, const std::string& target, bool anyLink) {
  if (target.empty() || target.size() > kMaxLinkTarget || target.find('\0') != std::string::npos) return false;
  return anyLink || LinkStaysInside(relative, target);
}

// What extraction refuses of a RAR 5 link for what its header names:
// ERAR_EREFERENCE, or ERAR_SUCCESS with the symbolic link's target in the
// system's form (for a hard link or file copy, the entry it names).
int CheckRedirection(const FileHeader& h, const std::string& relative, bool anyLink, std::string& target) {
  switch (h.redirType) {
    case kRedirUnixSymlink:
    case kRedirWindowsSymlink:
      target = h.redirTarget;
      if (h.redirType == kRedirWindowsSymlink) {
        // A drive, or the system's \??\ form of one, names a place on a
        // Windows disk, never one below the output.
        if ((target.size() >= 2 && target[1] == ':') || target.rfind("\\??\\", 0) == 0) return ERAR_EREFERENCE;
        std::replace(target.begin(), target.end(), '\\', '/');
      }
      return LinkMayBeMade(relative, target, anyLink) ? ERAR_SUCCESS : ERAR_EREFERENCE;
    case kRedirHardLink:
    case kRedirFileCopy:
      // A target that is nothing but a root and dots names no entry.
      target = SafeRelativePath(OsSystemPath(h.redirTarget));
      return target.empty() ? ERAR_EREFERENCE : ERAR_SUCCESS;
    case kRedirJunction:
      return ERAR_EREFERENCE;  // a junction names an absolute place on a Windows disk
    default:
      return ERAR_UNKNOWN_FORMAT;
  }
}

// A RAR 5 link: its target is in the header, and it has no data to check.
// Symbolic links are made where they stay inside the destination.
int PlaceRedirection(const FileHeader& h, const OsDestination& where, bool anyLink) {
  std::string target;
  const int rc = CheckRedirection(h, where.relative, anyLink, target);
  if (rc != ERAR_SUCCESS) return rc;
  if (h.redirType == kRedirHardLink || h.redirType == kRedirFileCopy) return CopyNamedEntry(h, where);
  return PlaceResult(OsMakeLinkAt(where, target, FinishOf(h)));
}

// Where a test's entry would go below the destination, as extraction with
// full names places it.
std::string TestPlaceOf(const FileHeader& h) { return SafeRelativePath(OsSystemPath(StoredNameUtf8(h))); }

// A test of a RAR 5 link: refused as extraction refuses it, and a hard link
// or file copy also when the entry it names was not found whole before it.
int TestRedirection(Session& s, const FileHeader& h, bool anyLink) {
  const std::string place = TestPlaceOf(h);
  std::string target;
  int rc = CheckRedirection(h, place, anyLink, target);
  if (rc == ERAR_SUCCESS && (h.redirType == kRedirHardLink || h.redirType == kRedirFileCopy) &&
      s.testedPlaces.count(target) == 0)
    rc = ERAR_EREFERENCE;
  if (rc == ERAR_SUCCESS) s.testedPlaces.insert(place);
  return rc;
}

int MapDecodeResult(DecodeResult r, const PackedStream& in, const EntrySink& sink) {
  if (in.volumeError != ERAR_SUCCESS) return in.volumeError;
  switch (r) {
    case DecodeResult::kOk: return ERAR_SUCCESS;
    case DecodeResult::kBadData: return ERAR_BAD_DATA;
    case DecodeResult::kReadError: return ERAR_EREAD;
    case DecodeResult::kNoMemory: return ERAR_NO_MEMORY;
    case DecodeResult::kUnsupported: return ERAR_UNKNOWN_FORMAT;
    case DecodeResult::kStopped: return sink.writeError ? ERAR_EWRITE : ERAR_UNKNOWN;
  }
  return ERAR_UNKNOWN;
}

#ifndef UNRAR_WITHOUT_UNPACK29
bool HavePpmModel(Session& s) {
  if (!s.ppm) {
    s.ppm = MakePpmModel();
    s.unpack29.SetPpmModel(s.ppm.get());
  }
  return s.ppm != nullptr;
}
#endif

DecodeResult ResetUnpack29(Session& s) {
#ifndef UNRAR_WITHOUT_UNPACK29
  if (!HavePpmModel(s)) return DecodeResult::kNoMemory;
  s.unpack29.Reset();
  return DecodeResult::kOk;
#else
  (void)s;
  return DecodeResult::kUnsupported;
#endif
}

DecodeResult DecodeUnpack29(Session& s, uint64_t size) {
#ifndef UNRAR_WITHOUT_UNPACK29
  if (!HavePpmModel(s)) return DecodeResult::kNoMemory;
  return s.unpack29.Decode(s.input, s.window, size);
#else
  (void)s;
  (void)size;
  return DecodeResult::kUnsupported;
#endif
}

// Copies a stored entry's bytes to the sink.
int CopyStored(PackedStream& in, uint64_t size, EntrySink& sink) {
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min<uint64_t>(size, kStoredChunk)) + 16);
  while (size > 0) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(size, kStoredChunk));
    size_t got = 0;
    while (got < want) {
      const ptrdiff_t n = in.Read(buffer.data() + got, want - got);
      if (n < 0) return ERAR_EREAD;
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    if (got > 0 && !EntrySink::Fn(&sink, buffer.data(), got))
      return sink.writeError ? ERAR_EWRITE : ERAR_UNKNOWN;
    if (got < want) return in.volumeError != ERAR_SUCCESS ? in.volumeError : ERAR_BAD_DATA;
    size -= got;
  }
  return ERAR_SUCCESS;
}

// A RAR 5 entry: its window grows with the output, up to what its
// dictionary and the chain's bytes can reach.
int RunEntryData5(Session& s, PackedStream& in, uint64_t size, bool continues, EntrySink& sink) {
  const FileHeader& h = s.header;
  if (size == 0 && h.packSize == 0 && !(h.flags & kFileSplitAfter)) return ERAR_SUCCESS;
  s.chainUsable = false;
  const DecodeResult r = DecodeUnpack50Entry(s, PackedStream::ReadFn, &in, h.dictionary,
                                             h.unpSizeUnknown ? Unpack50::kUnknownSize : size, continues,
                                             EntrySink::Fn, &sink);
  if (r == DecodeResult::kOk) s.chainUsable = true;
  s.chainVersion = kUnpackVersion5;
  return MapDecodeResult(r, in, sink);
}

// Decodes or copies the current entry's data into the sink. The caller has
// checked method, version and password.
int RunEntryData(Session& s, EntrySink& sink) {
  FileHeader& h = s.header;
  PackedStream in;
  in.s = &s;
  if (kHaveAes && s.entryKeys.aes) {
    in.cipher = PackedStream::Cipher::kAes;
    if (!StartAesCbcDecrypt(in.aes, s.entryKeys.key, s.entryKeys.keySize, s.entryKeys.iv)) return ERAR_NO_MEMORY;
  } else if (h.flags & kFileEncrypted) {
    if (kHaveAes && h.unpVer < 15) {
      in.cipher = PackedStream::Cipher::kBytes13;
      in.bytes13.SetKey(s.password);
    } else if (h.unpVer < 20) {
      in.cipher = PackedStream::Cipher::kStream;
      in.stream.SetKey(s.password);
    } else {
      in.cipher = PackedStream::Cipher::kBlock;
      in.block.SetKey(s.password);
    }
  }
  const uint64_t size = h.unpSize;
  // Packed data larger than what is left of the volume cannot be there.
  if (h.packSize > s.volume.fileSize || h.dataPos > s.volume.fileSize - h.packSize) return ERAR_BAD_DATA;
  if (!in.Start()) return ERAR_EREAD;

  if (h.method == kMethodStore) return CopyStored(in, size, sink);

  const bool continues = (h.flags & kFileSolid) != 0;
  if (s.volume.rar5) return RunEntryData5(s, in, size, continues, sink);
  s.chainUsable = false;
  if (h.unpVer <= 15) {
    const DecodeResult r = DecodeUnpack15Entry(s, PackedStream::ReadFn, &in, size, continues,
                                               EntrySink::Fn, &sink);
    if (r == DecodeResult::kOk) s.chainUsable = true;
    s.chainVersion = 15;
    return MapDecodeResult(r, in, sink);
  }
#ifdef UNRAR_SMALL_DECODER
  constexpr uint32_t kRing = Window::kMaxSize;  // the careful loops need no more
#else
  constexpr uint32_t kRing = Window::kFastRingSize;
#endif
  if (!s.window.IsAllocated() && !s.window.Allocate(kRing)) return ERAR_NO_MEMORY;
  const bool v29 = IsUnpack29(h.unpVer);
  if (!continues) {
    s.window.StartChain();
    if (!v29) s.unpack20.Reset();
    else if (ResetUnpack29(s) != DecodeResult::kOk) return ERAR_NO_MEMORY;
  }
  s.window.SetSink(EntrySink::Fn, &sink);
  s.input.Reset(PackedStream::ReadFn, &in);
  const DecodeResult r = v29 ? DecodeUnpack29(s, size) : s.unpack20.Decode(s.input, s.window, size);
  s.window.SetSink(nullptr, nullptr);
  if (r == DecodeResult::kOk) s.chainUsable = true;
  s.chainVersion = ChainVersionOf(h);
  return MapDecodeResult(r, in, sink);
}

// Checks what the entry needs before its data is touched.
int CheckEntrySupported(Session& s) {
  const FileHeader& h = s.header;
  if (h.method < 0x30 || h.method > 0x35) return ERAR_UNKNOWN_FORMAT;
  const bool aes = UsesAes(s.volume, h);
  if ((h.flags & kFileEncrypted) && !aes && (h.unpVer < 10 || h.unpVer > 26)) return ERAR_UNKNOWN_FORMAT;
  if (aes && (!kHaveAes || !HaveCrypto())) return ERAR_UNKNOWN_FORMAT;
  if (h.method != kMethodStore && !IsSupportedCompressed(s, h.unpVer)) return ERAR_UNKNOWN_FORMAT;
  if ((h.flags & kFileEncrypted) && !s.hasPassword && !AskPassword(s))
    return ERAR_MISSING_PASSWORD;
  // A wrong password is known before any data is read where the entry
  // carries a check.
  if (!kHaveAes) return ERAR_SUCCESS;
  return PrepareEntryKeys(s, h, s.entryKeys);
}

// Decodes an entry that is skipped inside a solid archive, so that the
// entries after it find the window they expect.
// Damage here shows when a later entry needs the chain; a read that failed
// is the archive's failure at once.
int DecodeForChain(Session& s) {
  const bool chainWasUsable = s.chainUsable;
  s.chainUsable = false;
  if (CheckEntrySupported(s) != ERAR_SUCCESS) return ERAR_SUCCESS;
  if ((s.header.flags & kFileSolid) && (!chainWasUsable || s.chainVersion != ChainVersionOf(s.header)))
    return ERAR_SUCCESS;
  EntrySink sink;
  sink.s = &s;
  sink.report = false;
  return RunEntryData(s, sink) == ERAR_EREAD ? ERAR_EREAD : ERAR_SUCCESS;
}

}  // namespace

int ReadHeaderInto(Session& s) {
  if (s.headerPending) {
    const int rc = ProcessEntry(s, RAR_SKIP, nullptr, nullptr);
    if (rc != ERAR_SUCCESS) return rc;
  }
  bool movedOn = false;
  for (;;) {
    int rc = ReadNextFileHeader(s.volume, s.header);
    // Past damage the stream of a solid chain is lost.
    if (rc == ERAR_BAD_DATA) s.chainUsable = false;
    // Enciphered RAR 5 headers: the main header is read with the first entry's.
    if (s.volumeIndex == 0) TakeMainFlags(s);
    if (rc == ERAR_END_ARCHIVE && s.isVolumeSet) {
      const bool more = s.volume.sawEndBlock
                            ? (s.volume.endFlags & kEndNextVolume) != 0
                            : OsIsFile(OsSystemPath(NextVolumeName(s.volume.name, s.newNaming)));
      if (more) {
        rc = OpenNextVolume(s);
        if (rc != ERAR_SUCCESS) return rc;
        movedOn = true;
        continue;
      }
    }
    if (rc != ERAR_SUCCESS) return rc;
    // Reaching a volume by reading on, a leading continued part belongs to
    // an entry already passed over.
    if (movedOn && (s.header.flags & kFileSplitBefore)) {
      if (FinishParts(s) != ERAR_SUCCESS) return ERAR_EOPEN;
      continue;
    }
    s.headerPending = true;
    s.entryOrdinal = s.entriesDelivered++;
    return ERAR_SUCCESS;
  }
}

int ProcessEntry(Session& s, int operation, const char* destPath, const char* destName,
                 bool utf8Names) {
  if (!s.headerPending) return ERAR_UNKNOWN;
  s.headerPending = false;
  s.volumeFailed = false;
  FileHeader& h = s.header;
  const bool directory = h.IsDirectory();

  // A private tree keeps every link and is its owner's alone.
  const bool privateTree = operation == RAR_EXTRACT_PRIVATE;
  const bool anyLink = privateTree || operation == RAR_EXTRACT_ANY_LINK || operation == RAR_TEST_ANY_LINK;
  if (privateTree || operation == RAR_EXTRACT_ANY_LINK) operation = RAR_EXTRACT;
  if (operation == RAR_TEST_ANY_LINK) operation = RAR_TEST;
  if (operation != RAR_TEST && operation != RAR_EXTRACT) {
    // Solid archives opened for extraction decode what they skip.
    if (s.openMode == RAR_OM_EXTRACT && !directory && h.method != kMethodStore &&
        (s.archiveSolid || (h.flags & kFileSolid)) && !(h.flags & kFileSplitBefore) &&
        DecodeForChain(s) == ERAR_EREAD) {
      FinishParts(s);
      return ERAR_EREAD;
    }
    return FinishParts(s);
  }

  OsDestination where;
  where.cache = &s.directoryCache;
  const bool extract = operation == RAR_EXTRACT;
  const bool placed = extract && DestinationOf(h, destPath, destName, utf8Names, where);
  if (directory) {
    if (extract) {
      if (!placed) return ERAR_ECREATE;
      OsFinish finish = privateTree ? PrivateFinishOf(h, true) : FinishOf(h);
      // Its owner can write into it until its own mode is set at the end.
      const uint32_t mode = finish.exactMode ? (finish.mode | 0700) : 0777;
      const int placedResult = PlaceResult(OsMakeDirectoryAt(where, mode));
      if (placedResult != ERAR_SUCCESS) {
        FinishParts(s);
        return placedResult;
      }
      const auto depth = static_cast<size_t>(std::count(where.relative.begin(), where.relative.end(), '/'));
      s.directories.push_back(PendingDirectory{where, finish, depth});
    }
    return FinishParts(s);
  }
  if (h.redirType != kRedirNone) {
    const FileHeader entry = h;
    const int finish = FinishParts(s);
    if (finish != ERAR_SUCCESS) return finish;
    if (!kHaveRar5Links) return ERAR_UNKNOWN_FORMAT;
    if (!extract) return TestRedirection(s, entry, anyLink);
    return placed ? PlaceRedirection(entry, where, anyLink) : ERAR_ECREATE;
  }

  int rc = ERAR_SUCCESS;
  if (h.flags & kFileSplitBefore) rc = ERAR_BAD_DATA;  // its start is in an earlier volume
  if (rc == ERAR_SUCCESS) rc = CheckEntrySupported(s);
  if (rc == ERAR_SUCCESS && h.method != kMethodStore && (h.flags & kFileSolid) &&
      (!s.chainUsable || s.chainVersion != ChainVersionOf(h)))
    rc = ERAR_BAD_DATA;  // the entries before it in the chain were not decoded, or by the other decoder
  if (rc == ERAR_SUCCESS && extract && !placed) rc = ERAR_ECREATE;
  if (rc != ERAR_SUCCESS) {
    if (h.method != kMethodStore) s.chainUsable = false;
    const int finish = FinishParts(s);
    return rc != ERAR_SUCCESS ? rc : finish;
  }

  const bool link = IsLinkEntry(h);
  OsOutputFile out;
  int refused = ERAR_SUCCESS;  // the data is still decoded, so that a solid chain goes on
  if (extract && !link) {
    // A file that cannot be created is still decoded: the entries after it
    // in a solid chain need the data.
    const OsPlace place = OsCreateFileAt(where, out);
    refused = PlaceResult(place);
  }

  std::string target;
  EntrySink sink;
  sink.s = &s;
  sink.out = out.file.IsOpen() ? &out.file : nullptr;
  if (link) sink.collect = &target;
  Blake2sp blake2;
  if (!h.hasCrc && h.hasBlake2) sink.blake2 = &blake2;
  rc = RunEntryData(s, sink);
  const int finish = FinishParts(s);
  if (rc == ERAR_SUCCESS) rc = finish;
  // The last part's header carries the whole file's CRC.
  if (rc == ERAR_SUCCESS && s.header.hasCrc && !StoredCrcMatches(s.entryKeys, s.header, ~sink.crc)) rc = ERAR_BAD_DATA;
  if (rc == ERAR_SUCCESS && s.header.hasOldChecksum && sink.checksum14 != s.header.oldChecksum) rc = ERAR_BAD_DATA;
  if (rc == ERAR_SUCCESS && !s.header.hasCrc && s.header.hasBlake2) {
    uint8_t digest[sizeof s.header.blake2];
    if (sink.blake2) blake2.Final(digest);
    if (!sink.blake2 || !StoredBlake2Matches(s.entryKeys, s.header, digest)) rc = ERAR_BAD_DATA;
  }
  if (rc == ERAR_SUCCESS) rc = refused;
  const std::string place = extract ? where.relative : TestPlaceOf(h);
  if (link && rc == ERAR_SUCCESS) {
    // A link whose target leaves the destination is not made; a test says so too.
    if (sink.collectOverflow || !LinkMayBeMade(place, target, anyLink)) rc = ERAR_EREFERENCE;
    else if (extract) rc = PlaceResult(OsMakeLinkAt(where, target, FinishOf(h)));
  }
  if (kHaveRar5Links && !extract && rc == ERAR_SUCCESS) s.testedPlaces.insert(place);
  if (out.file.IsOpen()) {
    // Only a complete, checked file replaces what had its name.
    if (rc != ERAR_SUCCESS) {
      OsAbandonFile(out);
    } else if (!OsCommitFile(out, privateTree ? PrivateFinishOf(h, false) : FinishOf(h))) {
      rc = ERAR_EWRITE;
    }
  }
  return rc;
}

int ReadArchiveComment(Session& s, std::string& text, size_t maxSize) {
  const uint64_t start = s.volume.nextBlock;
  FileHeader h;
  int rc = ReadCommentHeader(s.volume, h);
  s.volume.nextBlock = start;
  s.volume.endReached = false;
  if (rc != ERAR_SUCCESS) return rc;
  // Only a whole comment in the clear, of a method and version this
  // library decodes.
  if (h.unpSize > maxSize || (h.flags & (kFileEncrypted | kFileSplitBefore | kFileSplitAfter)) ||
      h.packSize > s.volume.fileSize)
    return ERAR_BAD_DATA;
  s.header = h;
  rc = CheckEntrySupported(s);
  if (rc == ERAR_SUCCESS) {
    EntrySink sink;
    sink.s = &s;
    sink.report = false;
    sink.collect = &text;
    sink.collectLimit = maxSize;
    Blake2sp blake2;
    if (!h.hasCrc && h.hasBlake2) sink.blake2 = &blake2;
    rc = RunEntryData(s, sink);
    if (rc == ERAR_SUCCESS && sink.collectOverflow) rc = ERAR_BAD_DATA;
    if (rc == ERAR_SUCCESS && h.hasCrc && ~sink.crc != h.crc) rc = ERAR_BAD_DATA;
    if (rc == ERAR_SUCCESS && !h.hasCrc && h.hasBlake2) {
      uint8_t digest[sizeof h.blake2];
      blake2.Final(digest);
      if (std::memcmp(digest, h.blake2, sizeof digest) != 0) rc = ERAR_BAD_DATA;
    }
  }
  // The entries start their own chain.
  s.chainUsable = false;
  s.header = FileHeader{};
  s.volume.nextBlock = start;
  s.volume.endReached = false;
  if (rc != ERAR_SUCCESS) text.clear();
  return rc;
}

void FinishDirectories(Session& s) {
  // Deepest first, and at each depth in the order they came (the last entry
  // of a directory named twice wins): a directory's own mode may keep its
  // owner out of it. One pass for each depth: names are short, so depths are
  // few, and nothing is allocated (this runs as the session ends).
  size_t deepest = 0;
  for (const PendingDirectory& d : s.directories) deepest = std::max(deepest, d.depth);
  for (size_t level = deepest + 1; level-- > 0;)
    for (const PendingDirectory& d : s.directories)
      if (d.depth == level) OsFinishDirectoryAt(d.where, d.finish);
  s.directories.clear();
}

}  // namespace unrar

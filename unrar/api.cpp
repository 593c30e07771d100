// The exported calls: thin wrappers that fill the caller's records.
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "common/call_boundary.h"
#include "unrar/build_features.h"
#include "unrar/crc32.h"
#include "unrar/session.h"
#include "unrar/text.h"
#include "unrar/unpack15.h"
#include "unrar/unpack15_chain.h"

namespace unrar {
namespace {

// Exports a C interface over the archive reader. RAROpenArchive builds a Session and hands it out
// as an opaque handle; the other handle calls cast it back, and RARCloseArchive deletes it. Header
// calls have the session read the next header, then copy it into the caller's record, cutting
// names to fit. Comments kept inside a header are unpacked and checked here, while those in a
// service header come from ReadArchiveComment; both reach the caller through FillCommentText. Work
// that may allocate runs behind CallAtBoundary, so that no failed allocation leaves as an
// exception. The setters only store values in the session for later calls.
constexpr int kLibraryVersion = 9;  // the interface revision these records follow

// Cuts to N - 1 characters and terminates even an empty name; with N = 4, "abcdef" becomes "abc".
// The array past the terminator keeps its old content.
template <size_t N>
void CopyNarrow(char (&dst)[N], const std::string& src) {
  const size_t n = src.size() < N - 1 ? src.size() : N - 1;
  std::memcpy(dst, src.data(), n);
  dst[n] = 0;
}

template <size_t N>
void CopyWide(wchar_t (&dst)[N], const std::wstring& src) {
  const size_t n = src.size() < N - 1 ? src.size() : N - 1;
  for (size_t i = 0; i < n; i++) dst[i] = src[i];
  dst[n] = 0;
}

// ParseFileHeader sets wideName only for entries with the Unicode flag. For the rest the host
// system decides how the narrow bytes are read: OEM up to RAR_OS_WIN32, UTF-8 above it.
std::wstring WideNameOf(const FileHeader& h) {
  if (!h.wideName.empty()) return h.wideName;
  if (h.hostOs <= RAR_OS_WIN32) return OemToWide(h.name);
  return Utf8ToWide(h.name);
}

// A comment's packed bytes as a byte source, and its text as a sink.
struct CommentSource {
  const std::vector<uint8_t>* data;
  size_t pos;
  static ptrdiff_t Read(void* o, uint8_t* dst, size_t n) {
    auto& s = *static_cast<CommentSource*>(o);
    // pos never passes the end of the data, so the subtraction cannot wrap; once everything is
    // read, each call answers 0 bytes.
    const size_t k = std::min(n, s.data->size() - s.pos);
    if (k != 0) std::memcpy(dst, s.data->data() + s.pos, k);
    s.pos += k;
    return static_cast<ptrdiff_t>(k);
  }
};

bool AppendText(void* o, const uint8_t* d, size_t n) {
  static_cast<std::string*>(o)->append(reinterpret_cast<const char*>(d), n);
  return true;
}

// Unpacks a comment kept inside a header; false when it cannot be read.
bool UnpackComment(const EmbeddedComment& c, std::string& text) {
  CommentSource source{&c.packed, 0};
  if (c.method == kMethodStore) {
    text.assign(c.packed.begin(), c.packed.end());
    // Only a longer text is cut to the declared size; a shorter one is left as it is, and the
    // checksum below decides.
    if (text.size() > c.unpSize) text.resize(c.unpSize);
  } else if (c.unpVer == 20 || c.unpVer == 26) {
    std::unique_ptr<BitInput> input(new (std::nothrow) BitInput);
    std::unique_ptr<Window> window(new (std::nothrow) Window);
    std::unique_ptr<Unpack20> decoder(new (std::nothrow) Unpack20);
    // ParseEmbeddedComment loads unpSize from a 16-bit field, at most 65535, so a window of
    // 0x10000 bytes has room for a whole comment.
    if (!input || !input->Ready() || !window || !decoder || !window->Allocate(0x10000)) return false;
    decoder->Reset();
    // The window and the input keep plain pointers to text and source, so both must live until
    // Decode returns.
    window->SetSink(AppendText, &text);
    input->Reset(CommentSource::Read, &source);
    if (decoder->Decode(*input, *window, c.unpSize) != DecodeResult::kOk) return false;
  } else if (c.unpVer == 15) {
    std::unique_ptr<Unpack15State> state(new (std::nothrow) Unpack15State);
    if (!state || !state->input.Ready()) return false;
    ResetUnpack15(*state, false);
    Unpack15Input input;
    input.read = CommentSource::Read;
    input.opaque = &source;
    Unpack15Output output;
    output.write = AppendText;
    output.opaque = &text;
    if (DecodeUnpack15(*state, input, c.unpSize, output) != kUnpack15Ok) return false;
  } else {
    return false;
  }
  // The stored check is the low 16 bits of the finished CRC-32 of the unpacked text, whatever the
  // method was. An empty text gives ~0xFFFFFFFF = 0 and so passes only against a stored 0.
  return static_cast<uint16_t>(~Crc32Update(0xFFFFFFFFu, text.data(), text.size())) == c.crc;
}

// Fills a caller's comment buffer with a comment's text; answers the comment state.
unsigned FillCommentText(const std::string& text, char* buffer, unsigned capacity, unsigned& size) {
  size = 0;
  if (!buffer || capacity == 0) return RAR_CMT_SMALL_BUF;
  // One byte is set aside for the terminator. With capacity 10, a 9-byte text fits whole and is
  // RAR_CMT_READ; a 20-byte text is cut to 9 bytes and is RAR_CMT_SMALL_BUF. The size is 10 in
  // both cases, as it counts the terminator.
  const size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
  size = static_cast<unsigned>(n + 1);
  return n < text.size() ? RAR_CMT_SMALL_BUF : RAR_CMT_READ;
}

// The text is unpacked before the buffer is looked at, so a damaged comment answers
// RAR_CMT_BAD_DATA even to a caller without a buffer.
unsigned FillComment(const EmbeddedComment& c, char* buffer, unsigned capacity, unsigned& size) {
  size = 0;
  if (!c.present || !kHaveComments) return RAR_CMT_NONE;
  std::string text;
  if (!UnpackComment(c, text)) return RAR_CMT_BAD_DATA;
  return FillCommentText(text, buffer, capacity, size);
}

#ifndef UNRAR_WITHOUT_UNPACK29
// RAR 2.9-4.x and RAR 5 keep the archive comment in a service header,
// decoded only for a caller that gives a buffer for it. The text ends at
// its first zero byte (RAR 5 writers store one).
constexpr size_t kMaxServiceComment = 256 * 1024;
// Answers the result of reading it.
int FillServiceComment(Session& s, RAROpenArchiveData* data) {
  std::string text;
  const int rc = ReadArchiveComment(s, text, kMaxServiceComment);
  // No comment is not an error: CmtState and CmtSize stay at the 0 that OpenArchive set.
  if (rc == ERAR_END_ARCHIVE) return ERAR_SUCCESS;
  text.resize(strnlen(text.c_str(), text.size()));
  unsigned size = 0;
  data->CmtState = rc == ERAR_SUCCESS ? FillCommentText(text, data->CmtBuf, data->CmtBufSize, size)
                                      : static_cast<unsigned>(RAR_CMT_BAD_DATA);
  data->CmtSize = size;
  return rc;
}
#endif

}  // namespace
}  // namespace unrar

using unrar::Session;

namespace {

// Calls that answer a code: an exception inside (a failed allocation) is
// "out of memory".
template <typename Body>
int Guarded(Body&& body) noexcept {
  return CallAtBoundary(std::forward<Body>(body), [] { return static_cast<int>(ERAR_NO_MEMORY); });
}

// The unique_ptr owns the session until the last line, so each early return destroys it;
// OpenResult is set before every return.
void* OpenArchive(RAROpenArchiveData* data) {
  data->CmtSize = 0;
  data->CmtState = 0;
  if (!data->ArcName) {
    data->OpenResult = ERAR_EOPEN;
    return nullptr;
  }
  std::unique_ptr<Session> s(new (std::nothrow) Session);
  // A session whose input is not ready counts as a failed allocation, just like a null one.
  if (s && !s->input.Ready()) s.reset();
  if (!s) {
    data->OpenResult = ERAR_NO_MEMORY;
    return nullptr;
  }
  s->openMode = data->OpenMode == RAR_OM_EXTRACT ? RAR_OM_EXTRACT : RAR_OM_LIST;
  s->firstVolumeName = unrar::OsNarrowToUtf8(data->ArcName);
  // Must come before OpenVolume, which resets the volume but carries its password member over.
  unrar::ConnectHeaderPassword(*s);
  const int rc = unrar::OpenVolume(s->volume, s->firstVolumeName);
  if (rc != ERAR_SUCCESS) {
    data->OpenResult = static_cast<unsigned>(rc);
    return nullptr;
  }
  s->volumeNames.push_back(s->firstVolumeName);
  s->firstMarkerPos = s->volume.markerPos;
  unrar::TakeMainFlags(*s);
  if (s->volume.mainComment.present) {
    unsigned size = 0;
    data->CmtState = unrar::FillComment(s->volume.mainComment, data->CmtBuf, data->CmtBufSize, size);
    // A caller that gave no buffer did not ask for the text, so it is not told that its buffer is
    // too small. RAR_CMT_BAD_DATA still gets through.
    if (!data->CmtBuf && data->CmtState == RAR_CMT_SMALL_BUF) data->CmtState = RAR_CMT_NONE;
    data->CmtSize = size;
  }
#ifndef UNRAR_WITHOUT_UNPACK29
  // The self-extracting program reads only our own archives, which keep no
  // comment in a service header.
  // A comment that cannot be read is said in its state; a read error is
  // the open's.
  else if (data->CmtBuf && data->CmtBufSize > 0 && unrar::FillServiceComment(*s, data) == ERAR_EREAD) {
    data->OpenResult = ERAR_EREAD;
    return nullptr;
  }
#endif
  data->OpenResult = ERAR_SUCCESS;
  // From here the caller owns the session and gives it back through RARCloseArchive.
  return s.release();
}

int ReadHeaderEx(Session& s, RARHeaderDataEx* d) {
  const int rc = unrar::ReadHeaderInto(s);
  if (rc != ERAR_SUCCESS) return rc;
  const unrar::FileHeader& h = s.header;
  // These four fields are the caller's input but lie in the range cleared below, so they are saved
  // first and put back after it.
  char* const cmtBuf = d->CmtBuf;
  const unsigned cmtBufSize = d->CmtBufSize;
  wchar_t* const redirName = d->RedirName;
  const unsigned redirNameSize = d->RedirNameSize;
  // The fields between the names and the reserved area; the names are
  // written with their terminators below. Clearing the whole record (14 KB)
  // would cost a listing of many entries more than reading them.
  std::memset(&d->Flags, 0, offsetof(RARHeaderDataEx, Reserved) - offsetof(RARHeaderDataEx, Flags));
  d->CmtBuf = cmtBuf;
  d->CmtBufSize = cmtBufSize;
  d->RedirName = redirName;
  d->RedirNameSize = redirNameSize;
  unrar::CopyNarrow(d->ArcName, unrar::OsUtf8ToNarrow(s.volume.name));
  unrar::CopyWide(d->ArcNameW, unrar::Utf8ToWide(s.volume.name));
  // Names kept only as UTF-8 are handed over in the OEM code page, like
  // every other narrow name.
  unrar::CopyNarrow(d->FileName, h.nameIsUtf8 ? unrar::WideToOem(h.wideName) : h.name);
  unrar::CopyWide(d->FileNameW, unrar::WideNameOf(h));
  d->Flags = h.flags;
  // 64-bit sizes are split into halves: 6 GB, 0x180000000, gives PackSize 0x80000000 and
  // PackSizeHigh 1.
  d->PackSize = static_cast<unsigned>(h.packSize);
  d->PackSizeHigh = static_cast<unsigned>(h.packSize >> 32);
  d->UnpSize = static_cast<unsigned>(h.unpSize);
  d->UnpSizeHigh = static_cast<unsigned>(h.unpSize >> 32);
  d->HostOS = h.hostOs;
  d->FileCRC = h.crc;
  d->FileTime = h.fileTime;
  d->UnpVer = h.unpVer;
  d->Method = h.method;
  d->FileAttr = h.attributes;
  // Without a comment, CmtState and CmtSize keep the zeros of the memset.
  if (h.comment.present) {
    unsigned size = 0;
    d->CmtState = unrar::FillComment(h.comment, cmtBuf, cmtBufSize, size);
    if (!cmtBuf && d->CmtState == RAR_CMT_SMALL_BUF) d->CmtState = RAR_CMT_NONE;
    d->CmtSize = size;
  }
  d->DictSize = h.DictionarySize();
  d->RedirType = h.redirType;
  d->DirTarget = h.redirToDirectory ? 1 : 0;
  // The check for a size above 0 also keeps redirNameSize - 1 from wrapping around. A size of 5
  // takes 4 characters and the terminator; for entries that are no links the buffer is left
  // untouched.
  if (h.redirType != 0 && redirName && redirNameSize > 0) {
    const std::wstring target = unrar::Utf8ToWide(h.redirTarget);
    const size_t n = target.size() < redirNameSize - 1 ? target.size() : redirNameSize - 1;
    for (size_t i = 0; i < n; i++) redirName[i] = target[i];
    redirName[n] = 0;
  }
  d->HashType = h.hasCrc ? RAR_HASH_CRC32 : RAR_HASH_NONE;
  d->MtimeLow = static_cast<unsigned>(h.mtime);
  d->MtimeHigh = static_cast<unsigned>(h.mtime >> 32);
  d->CtimeLow = static_cast<unsigned>(h.ctime);
  d->CtimeHigh = static_cast<unsigned>(h.ctime >> 32);
  d->AtimeLow = static_cast<unsigned>(h.atime);
  d->AtimeHigh = static_cast<unsigned>(h.atime >> 32);
  return ERAR_SUCCESS;
}

int ReadHeader(void* handle, RARHeaderData* d) {
  // make_unique zeroes the record, so RedirName is null and ReadHeaderEx writes no link target.
  // The heap also keeps these 14 KB off the caller's stack.
  auto ex = std::make_unique<RARHeaderDataEx>();
  ex->CmtBuf = d->CmtBuf;
  ex->CmtBufSize = d->CmtBufSize;
  const int rc = ReadHeaderEx(*static_cast<Session*>(handle), ex.get());
  if (rc != ERAR_SUCCESS) return rc;
  // Copies a fixed length, not up to the terminator; the zero set in the last element ends a name
  // that is longer than this record holds.
  std::memcpy(d->ArcName, ex->ArcName, sizeof d->ArcName - 1);
  d->ArcName[sizeof d->ArcName - 1] = 0;
  std::memcpy(d->FileName, ex->FileName, sizeof d->FileName - 1);
  d->FileName[sizeof d->FileName - 1] = 0;
  d->Flags = ex->Flags;
  d->PackSize = ex->PackSize;
  d->UnpSize = ex->UnpSize;
  d->HostOS = ex->HostOS;
  d->FileCRC = ex->FileCRC;
  d->FileTime = ex->FileTime;
  d->UnpVer = ex->UnpVer;
  d->Method = ex->Method;
  d->FileAttr = ex->FileAttr;
  // Only size and state need copying: the text went straight into the caller's buffer, which ex
  // was given above.
  d->CmtSize = ex->CmtSize;
  d->CmtState = ex->CmtState;
  return ERAR_SUCCESS;
}

}  // namespace

extern "C" {

void* UNRAR_CALL RAROpenArchive(RAROpenArchiveData* data) {
  if (!data) return nullptr;
  return CallAtBoundary([&] { return OpenArchive(data); },
                        [&]() -> void* {
                          // The handler must fill OpenResult itself, since an exception can leave
                          // OpenArchive before any result is written.
                          data->OpenResult = ERAR_NO_MEMORY;
                          return nullptr;
                        });
}

int UNRAR_CALL RARCloseArchive(void* handle) {
  return Guarded([&] {
    // Deleting null does nothing, so a null handle answers success here, unlike in the calls that
    // read or process.
    delete static_cast<Session*>(handle);
    return static_cast<int>(ERAR_SUCCESS);
  });
}

int UNRAR_CALL RARReadHeaderEx(void* handle, RARHeaderDataEx* d) {
  if (!handle || !d) return ERAR_UNKNOWN;
  return Guarded([&] { return ReadHeaderEx(*static_cast<Session*>(handle), d); });
}

int UNRAR_CALL RARReadHeader(void* handle, RARHeaderData* d) {
  if (!handle || !d) return ERAR_UNKNOWN;
  return Guarded([&] { return ReadHeader(handle, d); });
}

int UNRAR_CALL RARProcessFile(void* handle, int operation, const char* destPath,
                              const char* destName) {
  if (!handle) return ERAR_UNKNOWN;
  return Guarded([&] { return unrar::ProcessEntry(*static_cast<Session*>(handle), operation, destPath, destName); });
}

int UNRAR_CALL RARProcessFileW(void* handle, int operation, const wchar_t* destPath,
                               const wchar_t* destName) {
  if (!handle) return ERAR_UNKNOWN;
  return Guarded([&] {
    const std::string path = destPath ? unrar::WideToUtf8(destPath) : std::string();
    const std::string name = destName ? unrar::WideToUtf8(destName) : std::string();
    // A null argument is passed on as null, not as an empty string, so that ProcessEntry can tell
    // the two apart. The converted strings live until it returns.
    return unrar::ProcessEntry(*static_cast<Session*>(handle), operation, destPath ? path.c_str() : nullptr,
                               destName ? name.c_str() : nullptr, true);
  });
}

void UNRAR_CALL RARSetCallback(void* handle, UNRARCALLBACK callback, RAR_LPARAM userData) {
  if (!handle) return;
  auto& s = *static_cast<Session*>(handle);
  s.callback = callback;
  s.callbackData = userData;
}

void UNRAR_CALL RARSetChangeVolProc(void* handle, CHANGEVOLPROC proc) {
  if (handle) static_cast<Session*>(handle)->changeVolProc = proc;
}

void UNRAR_CALL RARSetProcessDataProc(void* handle, PROCESSDATAPROC proc) {
  if (handle) static_cast<Session*>(handle)->processDataProc = proc;
}

// A password that cannot be stored is no password: an encrypted entry then
// asks through the callback or fails as without one.
void UNRAR_CALL RARSetPassword(void* handle, const char* password) {
  if (!handle) return;
  auto& s = *static_cast<Session*>(handle);
  // The assignment has to succeed before empty() is asked. If it throws, hasPassword becomes false
  // whatever s.password still holds; a null or empty password also ends as none.
  s.hasPassword = Guarded([&] {
                    s.password = password ? password : "";
                    return static_cast<int>(ERAR_SUCCESS);
                  }) == ERAR_SUCCESS &&
                  !s.password.empty();
}

int UNRAR_CALL RARGetDllVersion(void) { return unrar::kLibraryVersion; }

}  // extern "C"

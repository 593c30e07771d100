/*
 * Collects the archive comment, the entry comments and the entry CRCs by walking the headers with
 * the unrar library, which is loaded from the plug-in's directory and freed again within one call.
 * ReadComments opens the archive in list mode, then alternates header reads and skips until one
 * does not succeed. One buffer serves all the comments, so CommentText copies each text out before
 * the next read.
 */
#include "host/comments.h"

#include <memory>

#include "platform/platform.h"
#include "unrar/unrar.h"

namespace {

constexpr unsigned kCommentCapacity = 64 * 1024;

using OpenFn = void*(UNRAR_CALL*)(RAROpenArchiveData*);
using ReadHeaderFn = int(UNRAR_CALL*)(void*, RARHeaderDataEx*);
using ProcessFn = int(UNRAR_CALL*)(void*, int, const char*, const char*);
using CloseFn = int(UNRAR_CALL*)(void*);

std::string CommentText(const char* buffer, unsigned size, unsigned state) {
  if (state != RAR_CMT_READ || size == 0) return "";
  // size counts a closing zero byte, which is dropped: a size of 6 gives five characters.
  return std::string(buffer, size - 1);
}

}  // namespace

ArchiveComments ReadComments(const Plugin& plugin, const std::string& archive) {
  ArchiveComments out;
  // Without a slash, rfind gives npos and npos + 1 wraps to 0, so directory is empty and the bare
  // library name is loaded.
  std::string directory = plugin.path.substr(0, plugin.path.rfind('/') + 1);
  char fileName[64];
  PlatformLibraryName("unrar", fileName, sizeof fileName);
  void* library = LoadSharedLibrary((directory + fileName).c_str());
  if (library == nullptr) return out;
  auto open = reinterpret_cast<OpenFn>(BindFunction(library, "RAROpenArchive"));
  auto readHeader = reinterpret_cast<ReadHeaderFn>(BindFunction(library, "RARReadHeaderEx"));
  auto process = reinterpret_cast<ProcessFn>(BindFunction(library, "RARProcessFile"));
  auto close = reinterpret_cast<CloseFn>(BindFunction(library, "RARCloseArchive"));
  if (open != nullptr && readHeader != nullptr && process != nullptr && close != nullptr) {
    std::vector<char> buffer(kCommentCapacity);
    RAROpenArchiveData data{};
    data.ArcName = archive.c_str();
    data.OpenMode = RAR_OM_LIST;
    data.CmtBuf = buffer.data();
    data.CmtBufSize = kCommentCapacity;
    void* handle = open(&data);
    out.readFailed = data.OpenResult == ERAR_EREAD;
    if (handle != nullptr) {
      out.read = true;
      out.archive = CommentText(buffer.data(), data.CmtSize, data.CmtState);
      auto header = std::make_unique<RARHeaderDataEx>();
      for (;;) {
        *header = RARHeaderDataEx{};
        header->CmtBuf = buffer.data();
        header->CmtBufSize = kCommentCapacity;
        const int code = readHeader(handle, header.get());
        if (code == ERAR_EREAD) out.readFailed = true;
        if (code != ERAR_SUCCESS) break;
        // entries and crcs grow together, so one index serves both; a failed skip still keeps the
        // entry just read.
        out.entries.push_back(CommentText(buffer.data(), header->CmtSize, header->CmtState));
        out.crcs.push_back(header->FileCRC);
        const int skipped = process(handle, RAR_SKIP, nullptr, nullptr);
        if (skipped == ERAR_EREAD) out.readFailed = true;
        if (skipped != ERAR_SUCCESS) break;
      }
      close(handle);
    }
  }
  // Unloading comes last, because the four function pointers lead into the library.
  FreeSharedLibrary(library);
  return out;
}

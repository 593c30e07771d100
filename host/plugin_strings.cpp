/*
 * Puts converting functions between the host and the plug-in where the system's code page is not
 * UTF-8. BindStringConversions saves the plug-in's own pointers and overwrites those in the host's
 * Plugin, so callers use the same fields either way. Names going in are converted into local
 * buffers, and one that cannot be expressed stops the call before it reaches the plug-in. Names
 * coming back, in file lists and callbacks, are turned into UTF-8.
 */
#include "host/plugin_strings.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace {

// The plug-in's own functions, behind the stand-ins (one plug-in per run).
Plugin real;
FileNameProc hostFileName = nullptr;
SkipFileProc hostSkipFile = nullptr;

constexpr size_t kRoom = 4096;

// The plug-in's form of a UTF-8 string; false, with the name said, when the
// code page has no form for it.
bool ToPlugin(const char* text, char* out, size_t size) {
  if (Utf8ToHostAnsi(text, out, size)) return true;
  fprintf(stderr,
          "rarfmt: %s: this system's code page cannot express the name, so it cannot be given to the plug-in "
          "(on Windows 10 1903 and later every name can)\n",
          text);
  return false;
}

using NameCall = decltype(&::InitArcFile);

// One variable per export, because the template below takes the variable itself as its parameter
// and so yields a separate function for each. All six share the signature of InitArcFile.
NameCall realInitArcFile;
NameCall realCreateArcFile;
NameCall realSetOutputPath;
NameCall realSetInputPath;
NameCall realSetRelativePath;
NameCall realCreateDirectoryArc;

// Real is a reference, so the pointer is read at each call and may be filled in at run time by
// BindStringConversions.
template <NameCall& Real>
int32_t RARFMT_CALL Converted(const char* text) {
  // Null goes through as null, as there is no text to convert.
  if (text == nullptr) return Real(nullptr);
  char own[kRoom];
  if (!ToPlugin(text, own, sizeof own)) {
    // Sets the status as a failing export would, so a host that asks for the reason after the 0
    // finds a file error.
    real.SetArchiveStatus(kStatusFileError);
    return 0;
  }
  return Real(own);
}


// A null mask is passed on as null, and the buffer is then never read.
int32_t RARFMT_CALL AppendConverted(const char* mask, FileMaskList* list) {
  char own[kRoom];
  if (mask != nullptr && !ToPlugin(mask, own, sizeof own)) return 0;
  return real.AppendFileMask(mask != nullptr ? own : nullptr, list);
}

// Only the target path is text to convert; the settings go through untouched.
int32_t RARFMT_CALL CreateExeConverted(const char* target, uint8_t* settings) {
  char own[kRoom];
  if (!ToPlugin(target, own, sizeof own)) {
    real.SetArchiveStatus(kStatusFileError);
    return 0;
  }
  return real.CreateExeArc(own, settings);
}

int32_t RARFMT_CALL CreateSfx2Converted(const char* target, FileMaskList* list, uint8_t* settings) {
  char own[kRoom];
  if (!ToPlugin(target, own, sizeof own)) {
    real.SetArchiveStatus(kStatusFileError);
    return 0;
  }
  return real.CreateArcSfx2(own, list, settings);
}

// A path field of a record; false when the code page cannot express it.
bool ConvertField(char* field, size_t size) {
  // Copied first, because the conversion writes back into the same field. strnlen keeps the read
  // inside a field that has no terminator.
  const std::string given(field, strnlen(field, size));
  return ToPlugin(given.c_str(), field, size);
}

int32_t RARFMT_CALL CompConverted(const CompExtraFeatures* features) {
  // Works on a copy: the caller's record is const and keeps its UTF-8 paths.
  CompExtraFeatures own = *features;
  if (!ConvertField(own.relativePath, sizeof own.relativePath) || !ConvertField(own.inputPath, sizeof own.inputPath)) {
    real.SetArchiveStatus(kStatusFileError);
    return 0;
  }
  return real.SetCompExtraFeatures(&own);
}

// As CompConverted, with the output path in place of the input path.
int32_t RARFMT_CALL DecompConverted(const DecompExtraFeatures* features) {
  DecompExtraFeatures own = *features;
  if (!ConvertField(own.relativePath, sizeof own.relativePath) ||
      !ConvertField(own.outputPath, sizeof own.outputPath)) {
    real.SetArchiveStatus(kStatusFileError);
    return 0;
  }
  return real.SetDecompExtraFeatures(&own);
}

int32_t RARFMT_CALL BuildListConverted(ArcFileList* list, FileMaskList* masks) {
  // The plug-in fills the list first; the names are then rewritten in place, so the host walks the
  // entries in UTF-8. The plug-in's answer is returned unchanged.
  int32_t answer = real.BuildArcFileList(list, masks);
  if (list != nullptr)
    for (ArcFileEntry* e = list->head; e != nullptr; e = e->next)
    {
      const std::string given(e->entryName, strnlen(e->entryName, sizeof e->entryName));
      HostAnsiToUtf8(given.c_str(), e->entryName, sizeof e->entryName);
    }
  return answer;
}

int32_t RARFMT_CALL FileNameConverted(HostValue host, const char* from, const char* to) {
  // The converted strings are temporaries that live until the host's callback returns; a callback
  // that wants to keep a name must copy it.
  return hostFileName(host, FromPluginString(from).c_str(), FromPluginString(to).c_str());
}

int32_t RARFMT_CALL SkipFileConverted(HostValue host, const char* name) {
  return hostSkipFile(host, FromPluginString(name).c_str());
}

int32_t RARFMT_CALL SetFileNameConverted(HostValue host, FileNameProc proc) {
  hostFileName = proc;
  return real.SetSetFileNameProc(host, proc != nullptr ? FileNameConverted : nullptr);
}

int32_t RARFMT_CALL SetSkipFileConverted(HostValue host, SkipFileProc proc) {
  hostSkipFile = proc;
  return real.SetSkipFileProc(host, proc != nullptr ? SkipFileConverted : nullptr);
}

}  // namespace

// Null gives an empty string, so callers may pass on what the plug-in gave without a check.
std::string FromPluginString(const char* text) {
  if (text == nullptr) return std::string();
  char own[kRoom];
  HostAnsiToUtf8(text, own, sizeof own);
  return own;
}

void BindStringConversions(Plugin* plugin) {
  // With a UTF-8 code page the host keeps calling the plug-in's functions directly.
  if (HostAnsiIsUtf8()) return;
  // Must come before the assignments below. Copied afterwards, real.AppendFileMask would be
  // AppendConverted itself, which would then call itself without end.
  real = *plugin;
  realInitArcFile = plugin->InitArcFile;
  realCreateArcFile = plugin->CreateArcFile;
  realSetOutputPath = plugin->SetOutputPath;
  realSetInputPath = plugin->SetInputPath;
  realSetRelativePath = plugin->SetRelativePath;
  realCreateDirectoryArc = plugin->CreateDirectoryArc;
  plugin->InitArcFile = Converted<realInitArcFile>;
  plugin->CreateArcFile = Converted<realCreateArcFile>;
  plugin->SetOutputPath = Converted<realSetOutputPath>;
  plugin->SetInputPath = Converted<realSetInputPath>;
  plugin->SetRelativePath = Converted<realSetRelativePath>;
  plugin->CreateDirectoryArc = Converted<realCreateDirectoryArc>;
  plugin->AppendFileMask = AppendConverted;
  plugin->CreateExeArc = CreateExeConverted;
  plugin->CreateArcSfx2 = CreateSfx2Converted;
  plugin->SetCompExtraFeatures = CompConverted;
  plugin->SetDecompExtraFeatures = DecompConverted;
  plugin->BuildArcFileList = BuildListConverted;
  plugin->SetSetFileNameProc = SetFileNameConverted;
  plugin->SetSkipFileProc = SetSkipFileConverted;
}

/*
 * Makes the links and copies that RAR 5 entries stand for. CreateRedirection prepares the parent
 * directory, clears the old name and then branches on the redirection type. Symbolic link targets
 * are checked as text by LinkStaysInside, relative to the stored name; hard links and copies name
 * another entry, which EntryPathBelow places under root and which must already be a file on disk.
 * Both checks split names with ComponentsOf, so either separator counts.
 */
#include "unrar/links5.h"

#include <vector>

#include "unrar/unrar.h"

namespace unrar {
namespace {

constexpr size_t kCopyChunk = 0x40000;

std::vector<std::string> ComponentsOf(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  // Runs one step past the end so that the last component is stored too: "a//.\b" gives a and b,
  // while ".." is kept for the callers to judge.
  for (size_t i = 0; i <= path.size(); i++) {
    if (i == path.size() || path[i] == '/' || path[i] == '\\') {
      if (!part.empty() && part != ".") parts.push_back(part);
      part.clear();
    } else {
      part += path[i];
    }
  }
  return parts;
}

bool IsAbsolute(const std::string& path) {
  return !path.empty() && (path[0] == '/' || path[0] == '\\' || (path.size() >= 2 && path[1] == ':'));
}

std::string ParentOf(const std::string& path) {
  const size_t slash = path.find_last_of(OsSeparator());
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The place of another entry's stored name below root; empty when the name
// is not a plain relative one.
std::string EntryPathBelow(const std::string& root, const std::string& name) {
  if (IsAbsolute(name)) return {};
  std::string path = root;
  for (const std::string& part : ComponentsOf(name)) {
    if (part == "..") return {};
    if (!path.empty() && path.back() != OsSeparator()) path += OsSeparator();
    path += part;
  }
  // A name such as "." adds no component and would mean root itself, which is no entry.
  return path == root ? std::string() : path;
}

bool CopyFile(const std::string& from, const std::string& to) {
  OsFile in, out;
  if (!OsOpenRead(in, from)) return false;
  if (!OsCreate(out, to)) {
    OsClose(in);
    return false;
  }
  std::vector<uint8_t> buffer(kCopyChunk);
  bool ok = true;
  for (;;) {
    const ptrdiff_t got = OsRead(in, buffer.data(), buffer.size());
    if (got < 0) ok = false;
    if (got <= 0) break;
    if (!OsWrite(out, buffer.data(), static_cast<size_t>(got))) {
      ok = false;
      break;
    }
  }
  OsClose(in);
  // A write error may show only at the close, so that counts too, and a partial copy is removed.
  if (!OsClose(out)) ok = false;
  if (!ok) OsRemoveFile(to);
  return ok;
}

}  // namespace

bool LinkStaysInside(const std::string& linkName, const std::string& target) {
  if (target.empty() || IsAbsolute(target)) return false;
  std::vector<std::string> base = ComponentsOf(linkName);
  // For the link a/b/l the count starts at 2: target ../../x takes it to 1, 0, 1 and passes, while
  // a third ".." fails.
  size_t depth = base.empty() ? 0 : base.size() - 1;  // the link's own directory
  for (const std::string& part : ComponentsOf(target)) {
    if (part == "..") {
      if (depth == 0) return false;
      depth--;
    } else {
      depth++;
    }
  }
  return true;
}

int CreateRedirection(const FileHeader& h, const std::string& path, bool haveRoot,
                      const std::string& root) {
  const std::string parent = ParentOf(path);
  if (!parent.empty() && !OsMakeDirectories(parent)) return ERAR_ECREATE;
  // A file of that name gives way (a link never follows the old name);
  // a directory does not, and the link then fails.
  OsRemoveFile(path);
  switch (h.redirType) {
    case kRedirUnixSymlink:
    case kRedirWindowsSymlink: {
      std::string target = h.redirTarget;
      // POSIX would take a backslash in the link's target as part of a name, not as a separator.
      if (h.redirType == kRedirWindowsSymlink)
        for (char& c : target)
          if (c == '\\') c = '/';
      if (!LinkStaysInside(h.name, target)) return ERAR_ECREATE;
      return OsMakeSymlink(target, path) ? ERAR_SUCCESS : ERAR_ECREATE;
    }
    case kRedirHardLink:
    case kRedirFileCopy: {
      if (!haveRoot) return ERAR_ECREATE;
      const std::string existing = EntryPathBelow(root, h.redirTarget);
      if (existing.empty() || !OsIsFile(existing)) return ERAR_ECREATE;
      // A hard link the system refuses, for instance across file systems, falls back to a copy of
      // the data.
      if (h.redirType == kRedirHardLink && OsMakeHardLink(existing, path)) return ERAR_SUCCESS;
      return CopyFile(existing, path) ? ERAR_SUCCESS : ERAR_ECREATE;
    }
    default:
      // Junctions name absolute places on a Windows disk.
      return ERAR_UNKNOWN_FORMAT;
  }
}

}  // namespace unrar

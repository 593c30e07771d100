// Links of RAR 5 entries: symbolic links, hard links and file copies, made
// only where they stay inside the directory the archive is extracted to.
#pragma once
#include <string>

#include "unrar/archive.h"

namespace unrar {

// Makes the link of entry h at path. root is the directory the stored names
// are extracted below (with its separator, or empty for the current
// directory); haveRoot is false when path does not end in the stored name,
// and then links that name other entries cannot be made. Answers ERAR_*.
int CreateRedirection(const FileHeader& h, const std::string& path, bool haveRoot,
                      const std::string& root);

// True when target, read relative to the directory of the stored name
// linkName, never climbs above the extraction root and is not absolute.
bool LinkStaysInside(const std::string& linkName, const std::string& target);

}  // namespace unrar

// Comments of an archive and of its entries, and the entries' CRCs. The
// plug-in reads none of them, so the host asks the reading library that lies
// beside the plug-in.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "host/plugin.h"

struct ArchiveComments {
  bool read = false;                  // the reading library answered
  std::string archive;                // the archive comment, or empty
  std::vector<std::string> entries;   // one per entry in archive order, empty when none
  std::vector<uint32_t> crcs;         // one per entry in archive order
  bool readFailed = false;            // the archive could not be read through
};

ArchiveComments ReadComments(const Plugin& plugin, const std::string& archive);

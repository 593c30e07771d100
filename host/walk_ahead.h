// The input walk's looks at directories, taken ahead on helper threads.
// Listing a directory, describing each name in it and opening each file to
// see that it reads cost a few system calls a name, and the archive write
// waits for all of them: helpers take the directories the walk will come to
// next, and the walk, in its own order and with its own messages, uses what
// they found (or looks itself where they have not been yet).
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

// One name in a directory as the walk sees it: described as itself (a link
// as a link), and, for a file the walk will take, whether it opens
// (MayReadFile; -1 when not asked).
struct ChildLook {
  std::string name;
  int error = 0;
  NodeInfo node{};
  int readable = -1;
};

// A directory's names in sorted order, and the error that ended its listing
// (0: none); the names listed before an error are there.
struct DirectoryLook {
  int error = 0;
  std::vector<ChildLook> children;
};

// What the helpers must know of the walk, answered alike on every thread:
// where a name is on disk, a child's path, which child directories the walk
// enters (depth as it counts them) and which files it tries for reading.
struct WalkRules {
  std::function<std::string(const std::string& relative)> onDisk;
  std::function<std::string(const std::string& directory, const std::string& name)> childPath;
  std::function<bool(const std::string& relative, int depth)> enters;
  std::function<bool(const std::string& relative, const NodeInfo& node)> opens;
};

struct WalkAhead;
struct WalkAheadStop {
  void operator()(WalkAhead* walk) const;
};
using WalkAheadPtr = std::unique_ptr<WalkAhead, WalkAheadStop>;

// Helpers for a walk by these rules; none (null) with fewer than two
// usable processors or when no thread starts: every look is then taken on
// the walk's own thread.
WalkAheadPtr StartWalkAhead(WalkRules rules);

// The look at directory relative, at depth: a helper's, waited for when one
// is taking it, or taken now (walk may be null). The child directories the
// walk enters are handed to the helpers.
DirectoryLook LookAtDirectory(WalkAhead* walk, const WalkRules& rules, const std::string& relative, int depth);

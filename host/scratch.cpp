/*
 * Creates a temporary directory on construction and deletes its tree on destruction; an empty
 * path_ means creation failed, so nothing is removed.
 */
#include "host/scratch.h"

#include <vector>

#include "platform/file_io.h"
#include "platform/platform.h"

namespace {

void CollectName(void* user, const char* name) { static_cast<std::vector<std::string>*>(user)->push_back(name); }

}  // namespace

ScratchDirectory::ScratchDirectory() {
  char dir[4096];
  error_ = MakePrivateTempDirectory(dir, sizeof dir);
  if (error_ == 0) path_ = dir;
}

ScratchDirectory::~ScratchDirectory() {
  if (made()) RemoveTree(path_);
}

void RemoveTree(const std::string& hostPathIn) {
  std::string hostPath = hostPathIn;
  while (hostPath.size() > 1 && hostPath.back() == '\\') hostPath.pop_back();
  std::vector<std::string> names;
  // All names are collected first, so nothing is deleted while the directory is being listed.
  ListDirectoryNames(hostPath.c_str(), CollectName, &names);
  for (const std::string& name : names) {
    const std::string child = hostPath + "\\" + name;
    NodeInfo node{};
    // With false a link is reported as itself, so one to a directory is deleted, not entered.
    if (InspectNode(child.c_str(), false, &node) == 0 && node.kind == NodeKind::directory) {
      RemoveTree(child);
    } else {
      FileDelete(child.c_str());
    }
  }
  RemoveEmptyDirectory(hostPath.c_str());
}

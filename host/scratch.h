// A private scratch directory for work the plug-in can only do on disk
// (testing a chosen set of entries, printing an entry), removed with
// everything in it.
#pragma once
#include <string>

class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  bool made() const { return !path_.empty(); }
  int error() const { return error_; }
  const std::string& path() const { return path_; }  // host form, trailing backslash

 private:
  std::string path_;
  int error_ = 0;
};

// Deletes a directory and everything below it; links are removed, never followed.
void RemoveTree(const std::string& hostPath);

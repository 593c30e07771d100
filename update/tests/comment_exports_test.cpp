// The comment exports as a host calls them: a comment set before a new
// archive's write goes into it; GetMainCommentArc hands out any archive's.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "interface/status.h"
#include "rarfmt.h"
#include "testing/test_support.h"

namespace {

using testing_support::FixturePath;
using testing_support::TempDir;
using testing_support::TextBytes;
using testing_support::WriteFileBytes;

// Asks for the comment of the archive now open, so it belongs between opening and DoneArcFile. The
// length starts at -1: a call that leaves it untouched fails the check below, since a null text
// gives an empty string and needs length 0.
std::string HandedCommentOfOpen() {
  MainComment comment{nullptr, -1};
  GetMainCommentArc(&comment);
  std::string text = comment.text != nullptr ? std::string(comment.text, static_cast<size_t>(comment.length)) : "";
  EXPECT_EQ(comment.length, static_cast<int32_t>(text.size()));
  return text;
}

// Opens the archive anew, so the comment comes from the file and not from an earlier session.
std::string HandedComment(const std::string& archive) {
  InitArcFile(archive.c_str());
  std::string text = HandedCommentOfOpen();
  DoneArcFile();
  return text;
}

TEST(CommentExports, NewArchiveTakesTheCommentSetBeforeItsWrite) {
  TempDir dir;
  WriteFileBytes(dir / "f.txt", TextBytes(3000, 1));
  const std::string archive = dir / "a.rar";
  CreateArcFile(archive.c_str());
  CompExtraFeatures features{};
  features.format = 5;
  features.dictionaryCode = 8;
  features.type = 1;
  SetCompExtraFeatures(&features);
  char text[] = "written with the archive";
  // The length counts the characters without the terminator, here 24.
  MainComment comment{text, static_cast<int32_t>(strlen(text))};
  SetMainCommentArc(&comment);
  EXPECT_EQ(GetArchiveStatus(), status::ok);
  FileMaskList list;
  InitFileMaskList(&list);
  AppendFileMask((dir / "f.txt").c_str(), &list);
  // The comment was handed over before this call, so it must have been kept until the archive is
  // written.
  CompressFileMaskListArc(&list);
  EXPECT_EQ(GetArchiveStatus(), status::ok);
  EXPECT_EQ(HandedCommentOfOpen(), "written with the archive");
  // Set again on the archive just written, in the same session.
  char second[] = "second";
  // Six is the length of the new text. The reopened archive must then give "second" alone, so the
  // new comment replaces the first and is not appended to it.
  comment = MainComment{second, 6};
  SetMainCommentArc(&comment);
  EXPECT_EQ(GetArchiveStatus(), status::ok);
  DoneFileMaskList(&list);
  DoneArcFile();
  EXPECT_EQ(HandedComment(archive), "second");

}

TEST(CommentExports, OtherWritersCommentsAndNone) {
  EXPECT_EQ(HandedComment(FixturePath("rar15-comment.rar")), "RARcomment -----");
  // Only that some comment comes back is checked here, not its text.
  EXPECT_EQ(HandedComment(FixturePath("rar202-comment-psw.rar")).empty(), false);
  EXPECT_EQ(HandedComment(FixturePath("lit20.rar")), "");
  // A status the host has not read yet stays.
  InitArcFile(FixturePath("rar15-comment.rar").c_str());
  // The 77 is planted by the test: a fetch that succeeds must not overwrite it with ok.
  SetArchiveStatus(77);
  MainComment comment{nullptr, 0};
  GetMainCommentArc(&comment);
  EXPECT_EQ(GetArchiveStatus(), 77);
  EXPECT_NE(comment.text, nullptr);
  DoneArcFile();
}

// The temporary directory is new and none.rar is never made in it. The status is read only after
// the comment call, so it is there that the host must find the missing file reported.
TEST(CommentExports, EntryCommentsOfAMissingArchive) {
  TempDir dir;
  InitArcFile((dir / "none.rar").c_str());
  FileMaskList list;
  InitFileMaskList(&list);
  AppendFileMask("*.*", &list);
  char text[] = "x";
  MainComment comment{text, 1};
  SetFileCommentsArc(&list, &comment);
  EXPECT_EQ(GetArchiveStatus(), status::missingFile);
  DoneFileMaskList(&list);
  DoneArcFile();
}

}  // namespace

/*
 * Translates archive status numbers into a sentence for the user and an exit code for the shell,
 * both from one constant table. The two public functions share a linear search, so the wording and
 * the code for a status come from the same row. A status without a row still gets an answer: a
 * general sentence and exit code 1.
 */
#include "host/status_text.h"

#include "rarfmt.h"

namespace {

struct StatusText {
  int32_t status;
  int exitCode;
  const char* sentence;
};

// Rows may share an exit code, which names a kind of failure: 3 stands for trouble with files, 6
// for a change that is refused. The search stops at the first match, so a second row for the same
// status would have no effect.
constexpr StatusText kStatusTexts[] = {
    {kStatusOk, 0, "done"},
    {kStatusMissingFile, 2, "no such file (or a library the plug-in needs cannot be loaded)"},
    {kStatusFileError, 3, "a file cannot be opened, read, written, moved or deleted (or it already exists)"},
    {kStatusSizeUnknown, 3, "the size of the archive cannot be obtained"},
    {kStatusNoMemory, 4, "there is not enough memory"},
    {kStatusShortWrite, 3, "writing the archive failed: the disk may be full"},
    {kStatusSfxMissingFunction, 2, "the self-extracting library lacks a function it must offer"},
    {kStatusCancelled, 5, "cancelled"},
    {kStatusNoTempDir, 3, "the temporary directory for rebuilding the solid archive cannot be made"},
    {kStatusTempExtractFailed, 3, "unpacking the solid archive into the temporary directory failed"},
    {kStatusDirectoryExists, 6, "the archive already holds that directory"},
    {kStatusBadDirectoryName, 6, "the directory name is not valid"},
    {kStatusNeedsNewerVersion, 6, "the archive holds entries of a newer RAR version, so it cannot be changed"},
    {kStatusVolumeNoAdd, 6, "the archive is one volume of a multi-volume set: files cannot be added"},
    {kStatusVolumeNoDelete, 6, "the archive is one volume of a multi-volume set: files cannot be deleted"},
    {kStatusContinuedBlock, 7, "the archive continues a block from a previous volume"},
    {kStatusEncryptedSolidRebuild, 6, "a solid archive with encrypted entries cannot be rebuilt while a password is set"},
    {kStatusCrcError, 7, "the data of an entry is corrupt (CRC error) or the password is wrong"},
    {kStatusTempDirForSfx, 3, "the system's temporary directory cannot be found"},
    {kStatusDamaged, 7, "the archive is damaged"},
    {kStatusEmptyList, 6, "there are no files to add"},
    {kStatusNotRar, 8, "the file is not a RAR archive"},
    {kStatusArchiveBusy, 11, "another change of the archive is under way; nothing was changed (--no-wait)"},
    {kStatusNotSupported, 9, "not supported: this operation, or the data of some entries (a newer cipher or data format; the others were processed)"},
    {kStatusSfxDeclined, 9, "the self-extracting library declined to supply a program head"},
};

// Returns a pointer into the constant table, or null for a status that has no row; both callers
// test for null.
const StatusText* Find(int32_t status) {
  for (const StatusText& t : kStatusTexts)
    if (t.status == status) return &t;
  return nullptr;
}

}  // namespace

const char* StatusSentence(int32_t status) {
  const StatusText* t = Find(status);
  return t != nullptr ? t->sentence : "the operation failed";
}

// The fallback is 1 and not 0, so a script still sees an unlisted status as a failure.
int ExitCodeForStatus(int32_t status) {
  const StatusText* t = Find(status);
  return t != nullptr ? t->exitCode : 1;
}

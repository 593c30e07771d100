#include "host/status_text.h"

namespace {

struct StatusText {
  int32_t status;
  int exitCode;
  const char* sentence;
};

constexpr StatusText kStatusTexts[] = {
    {0, 0, "done"},
    {2, 2, "no such file (or a library the plug-in needs cannot be loaded)"},
    {5, 3, "a file cannot be opened, read, written, moved or deleted (or it already exists)"},
    {6, 3, "the size of the archive cannot be obtained"},
    {8, 4, "there is not enough memory"},
    {101, 3, "writing the archive failed: the disk may be full"},
    {106, 2, "the self-extracting library lacks a function it must offer"},
    {2926, 5, "cancelled"},
    {8902, 3, "the temporary directory for rebuilding the solid archive cannot be made"},
    {8903, 3, "unpacking the solid archive into the temporary directory failed"},
    {8904, 6, "the archive already holds that directory"},
    {8906, 6, "the directory name is not valid"},
    {9501, 6, "the archive holds entries of a newer RAR version, so it cannot be changed"},
    {9949, 6, "the archive is one volume of a multi-volume set: files cannot be added"},
    {9950, 6, "the archive is one volume of a multi-volume set: files cannot be deleted"},
    {9951, 7, "the archive continues a block from a previous volume"},
    {9959, 6, "a solid archive with encrypted entries cannot be rebuilt while a password is set"},
    {9962, 7, "the data of an entry is corrupt (CRC error) or the password is wrong"},
    {9963, 3, "the system's temporary directory cannot be found"},
    {9964, 7, "the archive is damaged"},
    {9967, 6, "there are no files to add"},
    {9970, 8, "the file is not a RAR archive"},
    {32770, 9, "not supported: this operation, or the data of some entries (a newer cipher or data format; the others were processed)"},
    {32771, 9, "the self-extracting library declined to supply a program head"},
};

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

int ExitCodeForStatus(int32_t status) {
  const StatusText* t = Find(status);
  return t != nullptr ? t->exitCode : 1;
}

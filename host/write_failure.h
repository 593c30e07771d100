// Why a change or a new archive could not be written. The plug-in answers
// with a status only, so the host looks for the system's reason itself
// where the archive is written: a directory it may not write in, a file
// system that is full or read-only, a file size limit.
#pragma once
#include <cstdint>
#include <string>

struct WriteFailure {
  int error = 0;        // the system's error code; 0 when none was found
  std::string where;    // the path it concerns, as the user knows it
};

// archive in the host's form; needed: the bytes the write had to put there.
WriteFailure DiagnoseWriteFailure(const std::string& archive, uint64_t needed);

// "rarfmt: ARCHIVE: cannot be written (REASON)..." when a reason was
// found; false (nothing printed) otherwise. outcome ends the sentence.
bool ReportWriteFailure(const std::string& archive, uint64_t needed, const char* outcome);

// Calls into the host's callbacks, with the answers the plug-in gives them.
#pragma once
#include <cstdint>

#include "rarfmt.h"

struct ArchiveContext;

// File-name callback; the answer is ignored.
void NotifyFileName(ArchiveContext& context, const char* fromName, const char* toName);
// Progress callback: true to go on, false when cancelled (status 2926 is set).
bool ReportProgress(ArchiveContext& context, int32_t percent, int32_t byteCount);
// Signal callback with a 64-bit size.
void SignalHost(ArchiveContext& context, uint64_t size, int32_t code);

// Overwrite callback for a file that exists on disk as diskName.
enum ReplaceAnswer { kReplace = 0, kSkipFile = 1, kCancelAll = 2 };
// Not registered: kReplace. Answer 0: the read-only attribute of diskName is
// cleared, kReplace. 1: kSkipFile. 2: status 2926, kCancelAll. Any other
// answer: kReplace, the attribute left as it is.
ReplaceAnswer AskHostToReplace(ArchiveContext& context, FileDescription* existing, FileDescription* replacing,
                               const char* diskName);

// Skip-file callback for a file to add that does not exist on disk.
enum MissingFileAnswer { kLeaveOut = 1, kStopWriting = 0 };
// 1: kLeaveOut. 2: status 2926, kStopWriting. Any other answer, or no
// callback registered: kStopWriting (with no callback also status 5; the
// caller adds its own status otherwise).
MissingFileAnswer AskHostToSkip(ArchiveContext& context, const char* fileName);

// Adding and removing the recovery record of an existing archive (see
// format/recovery_record.h), and keeping it through other changes.
#pragma once
#include <cstdint>

struct ArchiveContext;

// Rewrites archiveName with a new record after its blocks (any older
// record of ours goes): parity of percent (1..100) of the archive, or with
// percent 0 of at least parityBytes.
void AddRecoveryRecord(ArchiveContext& context, int percent, uint64_t parityBytes);
// Rewrites archiveName without our records; an archive without one stays as it is.
void StripRecoveryRecord(ArchiveContext& context);
// The parity share (percent, at least 1) of the record at the end of
// archiveName; 0 when it has none, -1 when the archive cannot be read.
int RecoveryPercentOf(const char* archiveName);

// Placeholders for archive changes that are not built yet.
#include "interface/context.h"
#include "interface/status.h"
#include "update/operations.h"

// Refuses every change declared here: the arguments are ignored and notSupported is set. Nothing
// is returned, so a caller learns of it from the status.
void AddToSolidArchive(FileMaskList*) { SetStatus(status::notSupported); }
void UpdateArchive(FileMaskList*) { SetStatus(status::notSupported); }
void DeleteFromSolidArchive(FileMaskList*) { SetStatus(status::notSupported); }
void DeleteByCopying(FileMaskList*) { SetStatus(status::notSupported); }
void CreateDirectoryInArchive(const char*) { SetStatus(status::notSupported); }

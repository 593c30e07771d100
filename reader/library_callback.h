// Answers to the reading library's requests during listing, extraction and
// test: a password, a missing volume, and the progress of the entry's data.
#pragma once
#include <cstdint>

#include "reader/library_run.h"
#include "unrar/unrar.h"

// The callback registered with RARSetCallback, with the run (a LibraryRun)
// as its user data: 0 lets the library go on, -1 stops it.
int UNRAR_CALL AnswerLibrary(unsigned int message, RAR_LPARAM userData, RAR_LPARAM p1, RAR_LPARAM p2);

// Starts a listing, extraction or test run: the host has not said stop yet.
void StartLibraryRun(LibraryRun& run);
// Resets the progress of the entry about to be processed.
void StartEntryProgress(LibraryRun& run, uint64_t entrySize);

// The number shown to the host for a missing volume.
int32_t VolumeNumberOf(const char* volumeName);

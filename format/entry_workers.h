// Worker threads that compress the files of a non-solid archive ahead of the
// writer. Each worker has an encoder of its own and codes whole entries into
// memory; the writer, on the host's thread, takes them in its own order and
// writes them out as it would have written its own, with the same progress
// reports, so the archive and every host callback are the same whatever the
// number of threads.
//
// Memory: a worker's encoder (at most ~11.5 MB, with the 1024 KB window)
// plus the coded data waiting for the writer: at most 64 MB for all entries
// ahead of the one being written, 8 MB for that one, and the 256 KB batch
// each worker gathers before it hands it over. At most 12 workers, so the
// whole stays below 256 MB.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct ArchiveContext;
struct EntryStat;
struct InputFileFacts;

// Starts the workers for these files, in the order the writer will come to
// them, when more than one processor is usable and the settings allow it
// (compression on, a finder other than the optimal parser). The encoder of
// the host's thread must be set up already.
void StartEntryWorkers(ArchiveContext& context, const std::vector<std::string>& paths);

// Stops and joins every worker; what they hold is dropped.
void StopEntryWorkers(ArchiveContext& context);

// On the host's thread, in place of its own look at path (OpenEntry): when
// a worker is to code path, waits for the worker's open of it and gives
// what that found, and returns true. The open file stays with the worker;
// ReplayEntryData hands it to the entry (context.inputHandle) when the entry
// reads it again. False: no worker has path, and nothing was done.
bool TakeWorkerLook(ArchiveContext& context, const char* path, EntryStat* entry, InputFileFacts* facts, int* error);

// On the host's thread, in place of coding the file itself: when a worker
// has the data of path (size bytes when it was opened), writes it to the
// archive as the encoder would have, leaves the entry's output state
// (CRC, packed and consumed sizes, grown flag) as the encoder would have,
// and returns true. False: no worker has it, and nothing was done but
// handing over the worker's open file. Either way, when the entry reads the
// file again (to store it, or to code it on the host's thread) and has no
// input of its own, context.inputHandle is the worker's open file.
bool ReplayEntryData(ArchiveContext& context, const char* path, int64_t size);


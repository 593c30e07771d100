// The encoder of the host's thread while an archive write runs: built from
// the archive context's compression settings, writing into the archive being
// written and reporting progress to the host. The writers open and close it;
// the per-file step hands it to the compressor.
#pragma once
#include <cstdint>

struct ArchiveContext;
struct Encoder;
struct EncoderSink;
struct EntryCoding;
struct OutputState;

// Builds the host's encoder; false when memory is short (the status is set).
bool BeginCompressor(ArchiveContext& context);
void EndCompressor(ArchiveContext& context);
// Null while no archive write runs.
Encoder* HostEncoder(ArchiveContext& context);

// The sink of the context's encoder: every buffer into context.archiveHandle
// as it comes, with the host's progress callback.
EncoderSink HostSink(ArchiveContext& context);

// The coding of the entry being written, from the archive context.
EntryCoding HostEntryCoding(ArchiveContext& context);

// The threads an archive write may compress on: the context's workerLimit,
// or else one per usable processor. With one, everything is coded on the
// host's thread.
int EntryThreadCount(const ArchiveContext& context);

// The host's progress callback for the entry being written, from its output
// state; records and answers status::cancelled when the host stops, else 0.
int32_t ReportEntryProgress(ArchiveContext& context, OutputState& out);

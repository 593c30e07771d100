// The encoder of the host's thread while an archive write runs: built from
// the archive context's compression settings, writing into the archive being
// written and reporting progress to the host. The writers open and close it;
// the per-file step hands it to the compressor.
#pragma once
#include <cstdint>

struct Encoder;
struct EncoderSink;
struct EntryCoding;
struct OutputState;

// Builds the host's encoder; false when memory is short (the status is set).
bool BeginCompressor();
void EndCompressor();
// Null while no archive write runs.
Encoder* HostEncoder();

// The sink of the host's encoder enc: every buffer into context.archiveHandle
// as it comes, with the host's progress callback.
EncoderSink HostSink(Encoder& enc);

// Compression type 0 stores every file: the match finder never runs.
bool StoresOnly();

// The coding of the entry being written, from the archive context.
EntryCoding HostEntryCoding();

// The host's progress callback for the entry being written, from its output
// state; records and answers status::cancelled when the host stops, else 0.
int32_t ReportEntryProgress(OutputState& out);

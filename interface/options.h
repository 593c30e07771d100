// Options, paths and the two option records of the host.
#pragma once
#include <cstdint>

#include "rarfmt.h"

struct ArchiveContext;

constexpr uint16_t kOptionNameOnly = 0x10;  // overwrite checks use the entry name alone

// Volume size code 1..13 to bytes; any other value is a byte count and stays.
int32_t VolumeSizeFromCode(int32_t code);

// Path setters with the host's rules: the output path always ends in a
// backslash, the input path gets one when longer than 3 characters.
void StoreOutputPath(ArchiveContext& context, const char* path);
void StoreInputPath(ArchiveContext& context, const char* path);
void StoreRelativePath(ArchiveContext& context, const char* path);
void StorePassword(ArchiveContext& context, const char* password);  // SetCryptKey rules
// A change that keeps enciphered entries enciphers what it writes with the
// password they were read with, when one was given.
void WriteWithReadPassword(ArchiveContext& context);
// The low 16 bits of `bits` added to the option word (arOptionsOn).
void TurnOptionsOn(ArchiveContext& context, int32_t bits);

void ApplyCompExtraFeatures(ArchiveContext& context, const CompExtraFeatures* features);
void ApplyDecompExtraFeatures(ArchiveContext& context, const DecompExtraFeatures* features);

/*
 * Turns the command line's wishes for a self-extracting program into a settings block of fixed
 * layout, and supplies the callbacks that run while the program is written. ParseSfxOption handles
 * one option per call and gathers the choices in an SfxOptions; FillSfxSettings later copies them
 * to byte offsets and relies on the length limit that parsing enforced. The callbacks receive an
 * opaque host value, which is the SfxView pointer in disguise, so the view must stay alive as long
 * as they can be called. SfxStatusSentence rewords a few statuses and leaves the rest to the
 * general table.
 */
#include "host/sfx_options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/status_text.h"
#include "platform/terminal.h"

const char kSfxOptionsUsage[] =
    "  -v SIZE     volumes of at most SIZE bytes (suffix k or m for KiB, MiB):\n"
    "              NAME, then NAME.r00, NAME.r01, ...; with --sfx NAME is the program\n"
    "  --plain     the program does not check its size, checksum and entry count\n"
    "  --dest DIR  where the program extracts when its command line names no directory\n"
    "  --title T   a line the program shows before it extracts\n"
    "  --replace   the program replaces existing files (default: keeps them)\n"
    "  --ask       the program asks before replacing a file\n";

namespace {

constexpr uint64_t kMinVolumeSize = 1024;
// The largest value the uint32_t volumeSize can hold; the settings block stores it in four bytes.
constexpr uint64_t kMaxVolumeSize = 0xFFFFFFFFu;

// Reads decimal digits and an optional suffix: "1440k" gives 1440 * 1024 = 1474560. *size is
// written only on success.
bool ParseSize(const char* text, uint32_t* size) {
  char* end = nullptr;
  const unsigned long long v = strtoull(text, &end, 10);
  if (end == text) return false;
  uint64_t factor = 1;
  if (*end == 'k' || *end == 'K') factor = 1024, end++;
  else if (*end == 'm' || *end == 'M') factor = 1024 * 1024, end++;
  // strtoull accepts a minus sign and wraps the value round, so the sign is refused here; so is
  // text after the suffix.
  if (*end != '\0' || text[0] == '-') return false;
  const uint64_t bytes = static_cast<uint64_t>(v) * factor;
  // v is tested as well as the product, because the product can wrap: with suffix k, 2^54 + 1
  // would come out as 1024 and pass the range test.
  if (bytes < kMinVolumeSize || bytes > kMaxVolumeSize || v > kMaxVolumeSize) return false;
  *size = static_cast<uint32_t>(bytes);
  return true;
}

int32_t RARFMT_CALL ShowSfxProgress(HostValue host, int32_t percent) {
  auto* v = reinterpret_cast<SfxView*>(host);
  if (v->show && percent != v->shownPercent) {
    v->shownPercent = percent;
    printf("\rwriting the program: %3d%%", percent);
    // The line ends without a newline, so it needs a flush to appear at once.
    fflush(stdout);
  }
  return WasInterrupted() ? 0 : 1;  // 0 cancels
}

int32_t RARFMT_CALL KeepExistingVolume(HostValue, FileDescription* existing, FileDescription*) {
  fprintf(stderr, "rarfmt: %s: already exists; it is not overwritten\n", existing->name);
  return 1;
}

int32_t RARFMT_CALL NoOtherDisk(HostValue, char* directory, int32_t, int32_t volume, int32_t) {
  fprintf(stderr, "rarfmt: volume %d cannot be written in %s\n", volume, directory);
  return 1;
}

}  // namespace

int ParseSfxOption(int argc, char** argv, int* i, SfxOptions* o, std::string* error) {
  const std::string option = argv[*i];
  auto value = [&](const char** out) {
    if (*i + 1 >= argc) {
      *error = "option " + option + " needs a value";
      return false;
    }
    *out = argv[++*i];
    return true;
  };
  const char* v = nullptr;
  // Accepts "-v 100m" and "-v100m". Any other word that begins with -v is read as a size too and
  // fails there.
  if (option == "-v" || (option.size() > 2 && option.compare(0, 2, "-v") == 0)) {
    if (option.size() > 2) v = argv[*i] + 2;
    else if (!value(&v)) return -1;
    if (!ParseSize(v, &o->volumeSize)) {
      *error = "-v takes a size of at least 1024 bytes, such as 1440k or 100m";
      return -1;
    }
  } else if (option == "--plain") {
    o->checked = false;
  } else if (option == "--replace") {
    o->overwrite = 1;
  } else if (option == "--ask") {
    o->overwrite = 2;
  } else if (option == "--dest" || option == "--title") {
    if (!value(&v)) return -1;
    // 255 bytes and the terminator fill 256: a destination at offset 16 ends before 272, clear of
    // the title at 276.
    if (strlen(v) > 255) {
      *error = option + " takes at most 255 characters";
      return -1;
    }
    (option == "--dest" ? o->destination : o->title) = v;
  } else {
    return 0;
  }
  return 1;
}

// Needs strings of at most 255 bytes, as ParseSfxOption leaves them, since the copies below check
// no length.
void FillSfxSettings(const SfxOptions& o, uint8_t settings[kSfxSettingsSize]) {
  memset(settings, 0, kSfxSettingsSize);
  const int32_t kind = o.checked ? 2 : 1;
  const int32_t level = o.checked ? 2 : 0;
  const int32_t overwrite = o.overwrite;
  const uint32_t volume = o.volumeSize;
  memcpy(settings + kSfxKindOffset, &kind, 4);
  memcpy(settings + kSfxLevelOffset, &level, 4);
  memcpy(settings + kSfxVolumeSizeOffset, &volume, 4);
  memcpy(settings + 12, &overwrite, 4);
  memcpy(settings + 16, o.destination.c_str(), o.destination.size() + 1);
  memcpy(settings + 276, o.title.c_str(), o.title.size() + 1);
}

void RegisterSfxCallbacks(Plugin& plugin, SfxView* view) {
  const auto host = reinterpret_cast<HostValue>(view);
  plugin.SetSetSfxProgressProc(host, ShowSfxProgress);
  plugin.SetOkToReplaceProc(host, KeepExistingVolume);
  plugin.SetGetNextDiskProc(host, NoOtherDisk);
}

const char* SfxStatusSentence(int32_t status, const SfxOptions& o) {
  // Without volumes the same status falls through to the general sentence.
  if (status == kStatusNotSupported && o.volumeSize != 0)
    return "the volume size is too small for the program and the first headers of the archive";
  if (status == 5) return "a file cannot be read or written, or a file of that name already exists";
  if (status == 2) return "the self-extracting library JtLib40.kvq (or the reading library) cannot be loaded";
  return StatusSentence(status);
}

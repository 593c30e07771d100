/*
 * Holds the help texts of the commands and decides whether a command line asks for one. The texts
 * are string literals in kHelp, except those of a and sfx, which come from AddCommandHelp and
 * SfxHelp. CommandHelp looks a name up in these three places and returns its text, or null for a
 * name that none of them has. AsksForHelp looks at the arguments alone and answers yes or no, so
 * joining the two is left to the caller.
 */
#include "host/help.h"

#include <cstring>

#include <string>

#include "host/commands.h"
#include "host/sfx_options.h"

namespace {

// One row of kHelp. The text carries its own line breaks, including the one at its end.
struct HelpText {
  const char* name;
  const char* text;
};

// What every command that takes masks shares.
#define RARFMT_MASK_RULES                                                                    \
  "Masks select entries, case-insensitively, with * and ?: a mask without / matches the\n"   \
  "last part of a name in any directory (* every entry, *.txt every .txt file); a mask\n"    \
  "with / matches the whole name (docs/* everything below docs), and a leading ./ or /\n"   \
  "anchors it at the top (./stdio.h, not sub/stdio.h). A directory's name selects it\n"     \
  "and everything below it. "
// Adjacent string literals are joined into one, so this macro can follow the last literal of a row
// with no comma between them. RARFMT_MASK_RULES ends in a space and not in a line break, so the
// sentence added here continues its last line.
#define RARFMT_MASK_HELP RARFMT_MASK_RULES "Without masks every entry is taken. Quote masks\n" \
  "from the shell.\n"
// The form for d, which needs a mask: the same rules, but without the sentence that no mask means
// every entry.
#define RARFMT_DELETE_MASK_HELP RARFMT_MASK_RULES "At least one mask is needed; * deletes\n" \
  "every entry. Quote masks from the shell.\n"

// A command without a row here has no help unless CommandHelp treats it by name. Numbers in the
// texts are not tied to the code: the range 1..100 and the default 3 of rr repeat what RunRecovery
// does, and the exit codes 0 and 7 of r repeat RunRepair, so a change there has to be made here as
// well.
constexpr HelpText kHelp[] = {
    {"l",
     "usage: rarfmt l ARCHIVE [-v] [-x MASK] [-P PASSWORD] [MASK...]\n"
     "Lists the entries: size, packed size, ratio, date, attributes, method, version,\n"
     "flags and name; then the totals, the archive comment and the archive's format,\n"
     "dictionary, solid, encrypted, recovery and host.\n"
     "  -v           technical listing: CRC, host system, method, header flags and version\n"
     "               of every entry, and entry comments\n"
     "  -x MASK      leave out the entries that match MASK (may be repeated)\n"
     "  -P PASSWORD  the password of encrypted entries\n" RARFMT_MASK_HELP},
    {"x",
     "usage: rarfmt x ARCHIVE [-o DIR] [-y|-n] [-x MASK] [-P PASSWORD] [MASK...]\n"
     "Extracts the entries with their stored directories into DIR. A damaged entry is\n"
     "named and the others are extracted; the exit code is then 7.\n"
     "  -o DIR       the output directory (default: the current one; made when missing)\n"
     "  --links-outside  also make link entries that point outside DIR (off by default:\n"
     "               such a link could lead a later write anywhere)\n"
     "  -y, -n       replace existing files, or keep them, without asking (otherwise rarfmt\n"
     "               asks on a terminal and keeps the file when there is none)\n"
     "  -x MASK      leave out the entries that match MASK (may be repeated)\n"
     "  -P PASSWORD  the password of encrypted entries (without it rarfmt asks on a terminal)\n"
     "  -q           no progress display and no summary\n"
     "  -v           also show the plug-in's status numbers\n" RARFMT_MASK_HELP},
    {"e",
     "usage: rarfmt e ARCHIVE [-o DIR] [-y|-n] [-x MASK] [-P PASSWORD] [MASK...]\n"
     "Extracts every file straight into DIR, without its directories; no directory is made\n"
     "below DIR. A damaged entry is named and the others are extracted; the exit code is\n"
     "then 7.\n"
     "  -o DIR       the output directory (default: the current one; made when missing)\n"
     "  --links-outside  also make link entries that point outside DIR (off by default:\n"
     "               such a link could lead a later write anywhere)\n"
     "  -y, -n       replace existing files, or keep them, without asking\n"
     "  -x MASK      leave out the entries that match MASK (may be repeated)\n"
     "  -P PASSWORD  the password of encrypted entries\n"
     "  -q           no progress display and no summary\n"
     "  -v           also show the plug-in's status numbers\n" RARFMT_MASK_HELP},
    {"t",
     "usage: rarfmt t ARCHIVE [-x MASK] [-P PASSWORD] [--links-outside] [MASK...]\n"
     "Decodes the entries and checks their CRCs; writes nothing. A damaged entry is named\n"
     "and the others are tested; the exit code is then 7. An entry that x would refuse for\n"
     "its link (a target outside, a hard link to no entry before it) is named with the\n"
     "reason; the exit code is then 1, as x gives.\n"
     "  --links-outside  accept link entries that point outside, as x --links-outside makes them\n"
     "  -x MASK      leave out the entries that match MASK (may be repeated)\n"
     "  -P PASSWORD  the password of encrypted entries (a wrong one fails the CRC check)\n"
     "  -q           no progress display and no summary\n"
     "  -v           also show the plug-in's status numbers\n" RARFMT_MASK_HELP},
    {"p",
     "usage: rarfmt p ARCHIVE [-P PASSWORD] NAME\n"
     "Writes the file NAME of the archive to standard output, byte for byte, and nothing\n"
     "else there (messages go to standard error).\n"
     "  -P PASSWORD  the password of an encrypted entry\n"},
    {"d",
     "usage: rarfmt d ARCHIVE [--no-wait] [-x MASK] [-P PASSWORD] MASK...\n"
     "Deletes the entries the masks select (at least one mask). The new archive is written\n"
     "beside the old one and takes its name only when complete; a solid archive is\n"
     "compressed again without them, which asks for the password of encrypted entries.\n"
     "  -x MASK      keep the entries that match MASK although a mask selects them\n"
     "  -P PASSWORD  the password of encrypted entries of a solid archive\n"
     "  --no-wait    fail with exit code 11 instead of waiting while another change\n"
     "               of the archive runs\n" RARFMT_DELETE_MASK_HELP},
    {"mkdir",
     "usage: rarfmt mkdir [--no-wait] ARCHIVE NAME\n"
     "Adds an empty directory entry NAME (docs/sub), dated now; refused when the archive\n"
     "holds that directory already. --no-wait: exit code 11 instead of waiting while\n"
     "another change of the archive runs.\n"},
    {"c",
     "usage: rarfmt c [--no-wait] ARCHIVE [-z FILE] [--entry NAME]\n"
     "Sets the archive comment from FILE, or from standard input without -z (or with\n"
     "-z -); empty text removes it. With --entry NAME the entry NAME gets the comment\n"
     "instead. The text is kept as its bytes are (at most 65509 of them); rarfmt l\n"
     "shows both kinds. The archive is written anew beside itself and takes its place\n"
     "when complete; the entries' data is not touched.\n"},
    {"rr",
     "usage: rarfmt rr [--no-wait] ARCHIVE [PERCENT]\n"
     "Adds a recovery record after the entries: parity of PERCENT (1..100, default 3) of\n"
     "the archive, with which rarfmt r rebuilds damaged parts of it; an older record is\n"
     "replaced, and every later change of the archive makes the record anew. PERCENT 0\n"
     "removes the record. Other readers skip it.\n"},
    {"r",
     "usage: rarfmt r ARCHIVE [OUTPUT]\n"
     "Writes a repaired copy of ARCHIVE as OUTPUT (default ARCHIVE.repaired.rar beside it),\n"
     "never over an existing file; ARCHIVE itself is only read. With a recovery record\n"
     "(rarfmt rr) the damaged sectors are rebuilt and the copy is the archive as it was\n"
     "(exit code 0). Without one, or past its reach, every entry whose data checks is\n"
     "salvaged and each lost part is named (exit code 7).\n"},
    {"info",
     "usage: rarfmt info ARCHIVE\n"
     "Shows what the plug-in's listing says of ARCHIVE: solid or not, whether an entry\n"
     "continues from or into another volume, the first entry's unpack version and\n"
     "dictionary.\n"},
    {"u",
     "usage: rarfmt u [OPTIONS] ARCHIVE FILES...\n"
     "As a (rarfmt help a lists the options), but an entry of the same name is replaced\n"
     "only by a file that is newer than it, without a question; new names are added.\n"},
    {"f",
     "usage: rarfmt f [OPTIONS] ARCHIVE FILES...\n"
     "Freshens ARCHIVE: entries of the same name are replaced by files newer than them,\n"
     "without a question; FILES the archive does not hold are not added. The options\n"
     "are those of a (rarfmt help a).\n"},
    {"help",
     "usage: rarfmt help [COMMAND]\n"
     "Lists the commands, or shows one command's options.\n"},
};

}  // namespace

// "sfx" shares its options with "a --sfx".
const char* SfxHelp() {
  // Static, so that the pointer from c_str() stays valid after the return; a string local to the
  // call would be destroyed and leave the pointer dangling.
  static std::string text;
  // The text is put together on the first call. Later calls leave the string untouched, so
  // pointers returned earlier keep pointing to the same characters.
  if (text.empty()) {
    text = "usage: rarfmt sfx [OPTIONS] ARCHIVE OUTPUT\n"
           "Turns ARCHIVE into the self-extracting program OUTPUT, or a set of volumes with -v;\n"
           "OUTPUT is never overwritten.\n";
    // RunSfx prints the same kSfxOptionsUsage after a usage error, so one edit of the option list
    // reaches both places. The heading above ends in a line break, which puts the options on lines
    // of their own.
    text += kSfxOptionsUsage;
  }
  return text.c_str();
}

const char* CommandHelp(const char* name) {
  // The table has no rows for a and sfx; without these two tests, help for either would end in the
  // null below.
  if (strcmp(name, "a") == 0) return AddCommandHelp();
  if (strcmp(name, "sfx") == 0) return SfxHelp();
  // Whole names are compared, with case, so "r" does not stop at the row of "rr" and the order of
  // the rows does not matter. The name itself must not be null.
  for (const HelpText& h : kHelp)
    if (strcmp(h.name, name) == 0) return h.text;
  // An unknown command, which the caller has to tell apart before it prints the result.
  return nullptr;
}

bool AsksForHelp(int argc, char** argv) {
  // Starts at 1 because argv[0] is the command name; a command given without arguments therefore
  // never asks for help.
  for (int i = 1; i < argc; i++) {
    // Words after -- are plain arguments: in "d set.rar -- -h" the scan ends before -h, which can
    // then serve as a mask. In "d set.rar -h -- x" the -h is met first and the answer is yes.
    if (strcmp(argv[i], "--") == 0) return false;
    if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) return true;
  }
  return false;
}

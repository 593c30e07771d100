/* A minimal archiver host in C: loads the plug-in DLL with LoadLibraryA, binds
   every export by name with GetProcAddress and runs a create, list and extract
   round trip through them.
     host_smoke PLUGIN.DLL WORKDIR        exit code 0 when everything held */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "rarfmt.h"

/* The included list expands through the macro to one quoted name per export, so the binding loop
   in main follows the list without a second copy of it. */
static const char* const kExports[] = {
#define RARFMT_EXPORT_FIELD(name) #name,
#include "host/export_names.inc"
#undef RARFMT_EXPORT_FIELD
};

/* Set once in main before the first Bind, which looks names up in it. */
static HMODULE plugin;

typedef void (*AnyFunction)(void);

/* Through AnyFunction, the one cast between function types that is always allowed. */
static AnyFunction Bind(const char* name) {
  AnyFunction f = (AnyFunction)(void (*)(void))GetProcAddress(plugin, name);
  /* Ending the program here means that callers never get a null pointer and need no check of their
     own. */
  if (f == NULL) {
    fprintf(stderr, "host_smoke: the plug-in lacks %s\n", name);
    exit(2);
  }
  return f;
}

/* Looks the export up at each use and casts it to its real type. The compiler cannot compare that
   type with the DLL's function, so a wrong one shows only when the call is made. */
#define CALL(type, name) ((type)Bind(#name))

/* Returns 1 so that main can report a failed step and leave with its exit code in one statement. */
static int Fail(const char* what, int status) {
  fprintf(stderr, "host_smoke: %s failed (status %d)\n", what, status);
  return 1;
}

static int WriteFileBytes(const char* name, const char* data, size_t size) {
  FILE* f = fopen(name, "wb");
  if (f == NULL) return 0;
  int ok = fwrite(data, 1, size, f) == size;
  /* fclose runs even after a short write, and its result counts, because buffered bytes may reach
     the file only then. */
  return fclose(f) == 0 && ok;
}

/* A file that cannot be opened counts as different. The bytes are compared before the test for the
   end, so when one file is shorter its EOF meets a byte of the other and the answer is 0. */
static int SameFile(const char* a, const char* b) {
  FILE* fa = fopen(a, "rb");
  FILE* fb = fopen(b, "rb");
  int same = fa != NULL && fb != NULL;
  while (same) {
    int ca = fgetc(fa);
    int cb = fgetc(fb);
    if (ca != cb) same = 0;
    if (ca == EOF || cb == EOF) break;
  }
  if (fa != NULL) fclose(fa);
  if (fb != NULL) fclose(fb);
  return same;
}

typedef uint16_t(RARFMT_CALL* StatusFn)(void);
typedef int32_t(RARFMT_CALL* NameFn)(const char*);
typedef int32_t(RARFMT_CALL* VoidFn)(void);
typedef int32_t(RARFMT_CALL* CompFn)(const CompExtraFeatures*);
typedef int32_t(RARFMT_CALL* DecompFn)(const DecompExtraFeatures*);
typedef FileMaskList*(RARFMT_CALL* InitMasksFn)(FileMaskList*);
typedef int32_t(RARFMT_CALL* AppendFn)(const char*, FileMaskList*);
typedef int32_t(RARFMT_CALL* MasksFn)(FileMaskList*);
typedef ArcFileList*(RARFMT_CALL* InitListFn)(ArcFileList*);
typedef int32_t(RARFMT_CALL* BuildListFn)(ArcFileList*, FileMaskList*);
typedef int32_t(RARFMT_CALL* DoneListFn)(ArcFileList*);

int main(int argc, char** argv) {
  /* Exit codes: 64 for wrong usage, 2 for a DLL or export that cannot be had, 1 for a step that
     failed. */
  if (argc != 3) {
    fprintf(stderr, "usage: host_smoke PLUGIN.DLL WORKDIR\n");
    return 64;
  }
  plugin = LoadLibraryA(argv[1]);
  if (plugin == NULL) {
    fprintf(stderr, "host_smoke: cannot load %s\n", argv[1]);
    return 2;
  }
  /* Binds the whole list up front, so a missing export ends the run with code 2 before any file is
     touched, even if the round trip does not call it. */
  for (size_t i = 0; i < sizeof kExports / sizeof kExports[0]; i++) Bind(kExports[i]);
  printf("bound %u exports\n", (unsigned)(sizeof kExports / sizeof kExports[0]));

  char in[MAX_PATH], archive[MAX_PATH], out[MAX_PATH], name[MAX_PATH], copy[MAX_PATH];
  snprintf(in, sizeof in, "%s\\in", argv[2]);
  snprintf(archive, sizeof archive, "%s\\smoke.rar", argv[2]);
  /* Ends in a backslash, which is why the extracted names are later joined to it without a
     separator. */
  snprintf(out, sizeof out, "%s\\out\\", argv[2]);
  /* The result is not checked: the directory may be left from an earlier run, and a real failure
     shows when the input is written. */
  CreateDirectoryA(in, NULL);
  DeleteFileA(archive);  /* from an earlier run: CreateArcFile never overwrites */
  static const char* const names[] = {"a.txt", "b.bin"};
  static char text[100000];
  /* Repeats a 19-character phrase and changes it every 7000 bytes by XOR with 0 to 14. Byte 7000
     is phrase character 8, an i, and XOR 1 makes it an h. */
  for (size_t i = 0; i < sizeof text; i++) text[i] = "the archive window "[i % 19] ^ (char)(i / 7000);
  for (int i = 0; i < 2; i++) {
    snprintf(name, sizeof name, "%s\\%s", in, names[i]);
    if (!WriteFileBytes(name, text, i == 0 ? sizeof text : 1234)) return Fail("writing the input", 0);
  }

  StatusFn GetArchiveStatus_ = CALL(StatusFn, GetArchiveStatus);
  /* The return values of the exports are not used here; after each main step the outcome is asked
     from GetArchiveStatus. */
  CALL(NameFn, CreateArcFile)(archive);
  if (GetArchiveStatus_() != 0) return Fail("CreateArcFile", GetArchiveStatus_());
  CompExtraFeatures features;
  memset(&features, 0, sizeof features);
  features.format = 5;
  features.dictionaryCode = 8;  /* 1024 KB */
  features.type = 2;
  features.storePaths = 1;
  snprintf(features.inputPath, sizeof features.inputPath, "%s", in);
  CALL(CompFn, SetCompExtraFeatures)(&features);
  FileMaskList masks;
  CALL(InitMasksFn, InitFileMaskList)(&masks);
  for (int i = 0; i < 2; i++) CALL(AppendFn, AppendFileMask)(names[i], &masks);
  CALL(MasksFn, CompressFileMaskListArc)(&masks);
  /* Read before the two Done calls, so it is the compression's own answer, and tested after them,
     so that the clean-up also runs on failure. */
  int status = GetArchiveStatus_();
  CALL(MasksFn, DoneFileMaskList)(&masks);
  CALL(VoidFn, DoneArcFile)();
  if (status != 0) return Fail("CompressFileMaskListArc", status);

  CALL(NameFn, InitArcFile)(archive);
  if (GetArchiveStatus_() != 0) return Fail("InitArcFile", GetArchiveStatus_());
  ArcFileList list;
  CALL(InitListFn, InitArcFileList)(&list);
  /* The same structure is set up again after its Done call. This list with *.* serves both the
     listing and the extraction, so it is released only after the latter. */
  CALL(InitMasksFn, InitFileMaskList)(&masks);
  CALL(AppendFn, AppendFileMask)("*.*", &masks);
  CALL(BuildListFn, BuildArcFileList)(&list, &masks);
  status = GetArchiveStatus_();
  /* Copied out because the entries are walked and the list released before the count is tested. */
  int count = list.count;
  int named = 0;
  for (ArcFileEntry* e = list.head; e != NULL; e = e->next) {
    printf("listed %s %u bytes\n", e->entryName, (unsigned)e->unpSize);
    for (int i = 0; i < 2; i++) named += strcmp(e->entryName, names[i]) == 0;
  }
  CALL(DoneListFn, DoneArcFileList)(&list);
  /* The entries must carry the bare names a.txt and b.bin: one listed with its input directory
     would leave named below 2. */
  if (status != 0 || count != 2 || named != 2) return Fail("BuildArcFileList", status);

  DecompExtraFeatures decomp;
  memset(&decomp, 0, sizeof decomp);
  decomp.pathsMode = 2;
  snprintf(decomp.outputPath, sizeof decomp.outputPath, "%s", out);
  CALL(DecompFn, SetDecompExtraFeatures)(&decomp);
  CALL(MasksFn, ExtractFileMaskListArc)(&masks);
  status = GetArchiveStatus_();
  CALL(MasksFn, DoneFileMaskList)(&masks);
  CALL(VoidFn, DoneArcFile)();
  if (status != 0) return Fail("ExtractFileMaskListArc", status);
  for (int i = 0; i < 2; i++) {
    snprintf(name, sizeof name, "%s\\%s", in, names[i]);
    snprintf(copy, sizeof copy, "%s%s", out, names[i]);
    int same = SameFile(name, copy);
    /* Deleted before the verdict, so even after a mismatch no copy stays behind to be taken for a
       later run's output. */
    DeleteFileA(copy);
    if (!same) {
      fprintf(stderr, "host_smoke: %s differs after extraction\n", copy);
      return 1;
    }
  }
  printf("create, list and extract: OK\n");
  FreeLibrary(plugin);
  return 0;
}

/* The reading library's call interface: open an archive, walk its headers,
   skip, test or extract each entry. Plain C, so that any host (and the
   plug-in, which loads the library at run time) can bind it by name. */
#ifndef UNRAR_UNRAR_H
#define UNRAR_UNRAR_H

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

/* The platform's standard calling convention: stdcall on 32-bit x86,
   the only convention there is elsewhere. */
#if defined(__i386__) || defined(_M_IX86)
#  if defined(_MSC_VER)
#    define UNRAR_CALL __stdcall
#  else
#    define UNRAR_CALL __attribute__((stdcall))
#  endif
#else
#  define UNRAR_CALL
#endif

#if defined(UNRAR_BUILT_IN)
/* Compiled into a program (the self-extracting stub): nothing exported. */
#  define UNRAR_EXPORT
#elif defined(_WIN32)
#  define UNRAR_EXPORT __declspec(dllexport)
#else
#  define UNRAR_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes of every call. */
enum {
  ERAR_SUCCESS = 0,
  ERAR_END_ARCHIVE = 10,
  ERAR_NO_MEMORY = 11,
  ERAR_BAD_DATA = 12,          /* also a CRC mismatch (a wrong password shows as one) */
  ERAR_BAD_ARCHIVE = 13,
  ERAR_UNKNOWN_FORMAT = 14,    /* unknown format or compression method */
  ERAR_EOPEN = 15,
  ERAR_ECREATE = 16,
  ERAR_ECLOSE = 17,
  ERAR_EREAD = 18,
  ERAR_EWRITE = 19,
  ERAR_SMALL_BUF = 20,
  ERAR_UNKNOWN = 21,
  ERAR_MISSING_PASSWORD = 22,
  ERAR_EREFERENCE = 23,
  ERAR_BAD_PASSWORD = 24
};

/* RAROpenArchiveData.OpenMode */
enum { RAR_OM_LIST = 0, RAR_OM_EXTRACT = 1 };

/* RARProcessFile operations */
/* RAR_TEST answers ERAR_EREFERENCE, once the data is checked, for every
   entry that RAR_EXTRACT refuses for what the archive says of it: a link
   whose target is absolute or leads outside, a junction, a hard link or
   file copy of an entry not delivered whole before it.
   The rest are this library's own. RAR_EXTRACT_ANY_LINK also makes links
   whose targets lead outside (nothing is ever written through a link), and
   RAR_TEST_ANY_LINK tests as it extracts. RAR_EXTRACT_PRIVATE extracts into
   a directory only its caller uses (an archive being rebuilt): links as
   RAR_EXTRACT_ANY_LINK makes them, every file and directory its owner's
   alone. */
enum {
  RAR_SKIP = 0,
  RAR_TEST = 1,
  RAR_EXTRACT = 2,
  RAR_EXTRACT_PRIVATE = 3,
  RAR_EXTRACT_ANY_LINK = 4,
  RAR_TEST_ANY_LINK = 5
};

/* Callback messages */
enum {
  UCM_CHANGEVOLUME = 0,   /* P1: volume name buffer (1024 bytes), P2: RAR_VOL_ASK or RAR_VOL_NOTIFY */
  UCM_PROCESSDATA = 1,    /* P1: unpacked data, P2: its size */
  UCM_NEEDPASSWORD = 2    /* P1: password buffer, P2: its size */
};

/* UCM_CHANGEVOLUME's P2 and the change-volume procedure's mode */
enum { RAR_VOL_ASK = 0, RAR_VOL_NOTIFY = 1 };

/* Comment states (CmtState) */
enum {
  RAR_CMT_NONE = 0,
  RAR_CMT_READ = 1,           /* comment copied, CmtSize bytes including the zero */
  RAR_CMT_NO_MEMORY = ERAR_NO_MEMORY,
  RAR_CMT_BAD_DATA = ERAR_BAD_DATA,
  RAR_CMT_SMALL_BUF = ERAR_SMALL_BUF
};

/* Entry header flags as reported in Flags (the entry's header flags). */
enum {
  RHDF_SPLITBEFORE = 0x0001,  /* continued from the previous volume */
  RHDF_SPLITAFTER = 0x0002,   /* continued in the next volume */
  RHDF_ENCRYPTED = 0x0004,
  RHDF_COMMENT = 0x0008,
  RHDF_SOLID = 0x0010,
  RHDF_DICTMASK = 0x00E0,     /* dictionary field; all bits set marks a directory */
  RHDF_DIRECTORY = 0x00E0
};

/* Largest name the records carry, in characters, including the terminator. */
#define RAR_NAME_CAPACITY 1024

typedef intptr_t RAR_LPARAM;

/* Returns 0 to go on, -1 to stop. */
typedef int(UNRAR_CALL* UNRARCALLBACK)(unsigned int msg, RAR_LPARAM userData, RAR_LPARAM p1,
                                       RAR_LPARAM p2);
/* Legacy procedures: mode is RAR_VOL_ASK or RAR_VOL_NOTIFY; answer 0 to stop. */
typedef int(UNRAR_CALL* CHANGEVOLPROC)(char* arcName, int mode);
typedef int(UNRAR_CALL* PROCESSDATAPROC)(unsigned char* data, int size);

struct RAROpenArchiveData {
  const char* ArcName;        /* narrow name of the archive (first volume) */
  unsigned int OpenMode;      /* RAR_OM_LIST or RAR_OM_EXTRACT */
  unsigned int OpenResult;    /* out: result code */
  char* CmtBuf;               /* archive comment buffer, or null */
  unsigned int CmtBufSize;
  unsigned int CmtSize;       /* out: bytes copied, including the zero */
  unsigned int CmtState;      /* out: RAR_CMT_* */
};

/* The short header record. Names are cut to 259 characters. */
struct RARHeaderData {
  char ArcName[260];
  char FileName[260];
  unsigned int Flags;
  unsigned int PackSize;
  unsigned int UnpSize;
  unsigned int HostOS;
  unsigned int FileCRC;
  unsigned int FileTime;      /* DOS date and time */
  unsigned int UnpVer;
  unsigned int Method;
  unsigned int FileAttr;
  char* CmtBuf;
  unsigned int CmtBufSize;
  unsigned int CmtSize;
  unsigned int CmtState;
};

/* The extended header record. */
struct RARHeaderDataEx {
  char ArcName[RAR_NAME_CAPACITY];
  wchar_t ArcNameW[RAR_NAME_CAPACITY];
  char FileName[RAR_NAME_CAPACITY];       /* as stored: OEM code page for DOS/Windows hosts */
  wchar_t FileNameW[RAR_NAME_CAPACITY];
  unsigned int Flags;
  unsigned int PackSize;
  unsigned int PackSizeHigh;
  unsigned int UnpSize;
  unsigned int UnpSizeHigh;
  unsigned int HostOS;
  unsigned int FileCRC;
  unsigned int FileTime;                  /* DOS date and time */
  unsigned int UnpVer;
  unsigned int Method;
  unsigned int FileAttr;
  char* CmtBuf;
  unsigned int CmtBufSize;
  unsigned int CmtSize;
  unsigned int CmtState;
  unsigned int DictSize;                  /* in bytes */
  unsigned int HashType;                  /* 1: CRC-32 */
  char Hash[32];
  unsigned int RedirType;                 /* 0: none */
  wchar_t* RedirName;
  unsigned int RedirNameSize;
  unsigned int DirTarget;
  unsigned int MtimeLow;                  /* times as 100 ns units since 1601, 0 when absent */
  unsigned int MtimeHigh;
  unsigned int CtimeLow;
  unsigned int CtimeHigh;
  unsigned int AtimeLow;
  unsigned int AtimeHigh;
  unsigned int Reserved[1024];
};

/* Link kinds (RedirType) of RAR 5 entries */
enum {
  RAR_REDIR_NONE = 0,
  RAR_REDIR_UNIX_SYMLINK = 1,
  RAR_REDIR_WINDOWS_SYMLINK = 2,
  RAR_REDIR_JUNCTION = 3,
  RAR_REDIR_HARD_LINK = 4,
  RAR_REDIR_FILE_COPY = 5
};

/* Host OS values (HostOS) */
enum { RAR_OS_MSDOS = 0, RAR_OS_OS2 = 1, RAR_OS_WIN32 = 2, RAR_OS_UNIX = 3 };

/* Hash types (HashType) */
enum { RAR_HASH_NONE = 0, RAR_HASH_CRC32 = 1 };

/* The decoder's state at the end of the last entry decoded, for a writer
   that continues the solid chain after it (RAR 1.5 and 2.0 data): the
   chain's last bytes and everything the next entry's data is decoded with.
   Fields of the other version are left as they are. */
struct RARChainAudio {
  int Weight[5];
  int Delta[4];
  int LastDelta;
  unsigned int ErrorSum[11];
  unsigned int ByteCount;
  int LastByte;
};

struct RARChainState20 {
  unsigned int OldDist[4];
  unsigned int OldDistPtr;        /* the next distance goes to OldDist[OldDistPtr & 3] */
  unsigned int LastDist;
  unsigned int LastLength;        /* as decoded, with the far distances' extra */
  unsigned int AudioBlock;        /* 1: the last tables read are audio tables */
  unsigned int Channels;
  unsigned int CurrentChannel;
  int ChannelDelta;
  struct RARChainAudio Audio[4];
  /* The tables last read: 298 main, 48 distance and 28 repeat lengths, or
     257 per audio channel. */
  unsigned char Lengths[4 * 257];
};

struct RARChainState15 {
  unsigned short LitOrder[256];
  unsigned char LitNext[256];
  unsigned char LitPlace[256];
  unsigned char ShortDistOrder[256];
  unsigned char ShortDistPlace[256];
  unsigned short LongDistOrder[256];
  unsigned char LongDistNext[256];
  unsigned char LongDistPlace[256];
  unsigned short FlagOrder[256];
  unsigned char FlagNext[256];
  unsigned char FlagPlace[256];
  unsigned int LitAverage, LongDistAverage, ShortLenAverage, LongLenAverage;
  unsigned int NearDistScore, NearDistLimit;
  unsigned int LateScore, LateLimit; /* the score stepped against the limit each long match sets */
  unsigned int LiteralWeight, MatchWeight, LiteralRun, AltCodes;
  unsigned int LastMatchDist, LastMatchLength;
  unsigned int RecentDist[4];
  unsigned int RecentIndex;
};

struct RARChainState {
  unsigned int StructSize;        /* in: sizeof(struct RARChainState) */
  unsigned char* Window;          /* in: room for the chain's last bytes */
  unsigned int WindowCapacity;    /* in */
  unsigned int Version;           /* out: 15 or 20 */
  unsigned int WindowBytes;       /* out: the last bytes of the chain copied, oldest first */
  unsigned int ChainBytesLow;     /* out: bytes decoded since the chain began */
  unsigned int ChainBytesHigh;
  struct RARChainState20 V20;
  struct RARChainState15 V15;
};

UNRAR_EXPORT void* UNRAR_CALL RAROpenArchive(struct RAROpenArchiveData* data);
UNRAR_EXPORT int UNRAR_CALL RARCloseArchive(void* handle);
UNRAR_EXPORT int UNRAR_CALL RARReadHeader(void* handle, struct RARHeaderData* header);
UNRAR_EXPORT int UNRAR_CALL RARReadHeaderEx(void* handle, struct RARHeaderDataEx* header);
/* operation: RAR_SKIP, RAR_TEST or RAR_EXTRACT. For RAR_EXTRACT, destName
   (a full path) wins over destPath (a directory the stored name is put
   under); with neither, the stored name is used below the current directory. */
UNRAR_EXPORT int UNRAR_CALL RARProcessFile(void* handle, int operation, const char* destPath,
                                           const char* destName);
/* The same with wide names in the system's form (narrow names are OEM,
   with either separator). For both: when destName lies inside destPath,
   what follows destPath is walked without following any link (otherwise
   only destName's last component is); a file replaces what had its name
   only once complete and checked; a Unix link entry becomes a link only
   when its target stays below destPath. A link in the way, or a link entry
   pointing outside, answers ERAR_EREFERENCE and nothing is written for it. */
UNRAR_EXPORT int UNRAR_CALL RARProcessFileW(void* handle, int operation, const wchar_t* destPath,
                                            const wchar_t* destName);
UNRAR_EXPORT void UNRAR_CALL RARSetCallback(void* handle, UNRARCALLBACK callback,
                                            RAR_LPARAM userData);
UNRAR_EXPORT void UNRAR_CALL RARSetChangeVolProc(void* handle, CHANGEVOLPROC proc);
UNRAR_EXPORT void UNRAR_CALL RARSetProcessDataProc(void* handle, PROCESSDATAPROC proc);
UNRAR_EXPORT void UNRAR_CALL RARSetPassword(void* handle, const char* password);
UNRAR_EXPORT int UNRAR_CALL RARGetDllVersion(void);
/* This library's own: the chain's state after the last entry the handle
   decoded (tested or extracted) whole. ERAR_SUCCESS; ERAR_UNKNOWN_FORMAT
   when that entry was not RAR 1.5 or 2.0 data or its chain cannot be
   continued (damage, a skip); ERAR_SMALL_BUF for a record of another size. */
UNRAR_EXPORT int UNRAR_CALL RARGetChainState(void* handle, struct RARChainState* state);

#ifdef __cplusplus
}
#endif

#endif /* UNRAR_UNRAR_H */

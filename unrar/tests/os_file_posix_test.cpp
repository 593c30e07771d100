// The POSIX layer of the reading library: time conversion without a fresh
// look at the zone per entry, and the signal handlers that guard a file
// being written, which stay from the first file to the archive's close.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "testing/test_support.h"
#include "unrar/os_file.h"
#include "unrar/unrar.h"

namespace {

using testing_support::FixturePath;
using testing_support::TempDir;

TEST(OsDosTime, AgreesWithMktimeInEveryZone) {
  const char* const saved = std::getenv("TZ");
  const std::string before = saved ? saved : "";
  // Dates around the changes of offset, leap days, the range's ends.
  const uint32_t dates[] = {47 << 9 | 3 << 5 | 29, 47 << 9 | 10 << 5 | 25, 44 << 9 | 3 << 5 | 10,
                            44 << 9 | 11 << 5 | 3, 0 << 9 | 1 << 5 | 1,    127 << 9 | 12 << 5 | 31,
                            20 << 9 | 2 << 5 | 29, 20 << 9 | 2 << 5 | 31,  30 << 9 | 7 << 5 | 15,  47 << 9 | 3 << 5 | 28, 44 << 9 | 3 << 5 | 31};
  const uint32_t times[] = {0, 1 << 11 | 59 << 5 | 29, 2 << 11 | 30 << 5, 3 << 11 | 1 << 5 | 1, 12 << 11,
                            23 << 11 | 59 << 5 | 29};
  for (const char* zone : {"UTC0", "Europe/Berlin", "America/New_York", "Australia/Lord_Howe", "Asia/Kolkata"}) {
    setenv("TZ", zone, 1);
    tzset();
    for (const uint32_t date : dates) {
      for (const uint32_t time : times) {
        struct tm local {};
        local.tm_year = static_cast<int>(date >> 9) + 80;
        local.tm_mon = static_cast<int>((date >> 5) & 15) - 1;
        local.tm_mday = static_cast<int>(date & 31);
        local.tm_hour = static_cast<int>(time >> 11);
        local.tm_min = static_cast<int>((time >> 5) & 63);
        local.tm_sec = static_cast<int>(time & 31) * 2;
        local.tm_isdst = -1;
        const int64_t expected = static_cast<int64_t>(mktime(&local));
        // A 32-bit time_t ends in 2038: mktime cannot say what the dates after it are.
        if (expected == -1 && sizeof(time_t) < 8) continue;
        int64_t seconds = 0;
        ASSERT_TRUE(unrar::OsDosTimeToUnix(date << 16 | time, seconds));
        EXPECT_EQ(seconds, expected) << zone << " " << date << " " << time;
      }
    }
  }
  int64_t seconds = 0;
  EXPECT_FALSE(unrar::OsDosTimeToUnix(30u << 25 | 13u << 21 | 1u << 16, seconds));  // month 13
  EXPECT_FALSE(unrar::OsDosTimeToUnix(30u << 25 | 1u << 21, seconds));             // day 0
  if (saved) setenv("TZ", before.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

bool IsDefault(int signal) {
  struct sigaction current {};
  return sigaction(signal, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
         current.sa_handler == SIG_DFL;
}

TEST(OsSignals, HandlersStayFromTheFirstFileToTheClose) {
  ASSERT_TRUE(IsDefault(SIGTERM));
  ASSERT_TRUE(IsDefault(SIGXFSZ));
  TempDir out;
  RAROpenArchiveData open{};
  std::string name = FixturePath("rar3-solid.rar");
  open.ArcName = name.data();
  open.OpenMode = RAR_OM_EXTRACT;
  void* h = RAROpenArchive(&open);
  ASSERT_NE(h, nullptr);
  auto header = std::make_unique<RARHeaderDataEx>();
  int files = 0;
  while (RARReadHeaderEx(h, header.get()) == ERAR_SUCCESS) {
    ASSERT_EQ(RARProcessFile(h, RAR_EXTRACT, out.path().data(), nullptr), ERAR_SUCCESS);
    if ((header->Flags & 0xE0) != 0xE0) files++;
    // From the first file on, a terminating signal would delete the file
    // being written; between files the handler ends the program as the
    // default does.
    if (files > 0) {
      EXPECT_FALSE(IsDefault(SIGTERM));
      EXPECT_FALSE(IsDefault(SIGXFSZ));
    }
  }
  ASSERT_GT(files, 1);
  RARCloseArchive(h);
  EXPECT_TRUE(IsDefault(SIGTERM));
  EXPECT_TRUE(IsDefault(SIGXFSZ));
}

std::vector<std::string> NamesIn(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct Watch {
  std::string dir;
  std::vector<std::vector<std::string>> seen;  // the directory's names at each piece of data
};

int UNRAR_CALL WatchDirectory(unsigned msg, RAR_LPARAM user, RAR_LPARAM, RAR_LPARAM) {
  if (msg == UCM_PROCESSDATA) {
    Watch& w = *reinterpret_cast<Watch*>(user);
    w.seen.push_back(NamesIn(w.dir));
  }
  return 0;
}

// A file being written has no name of its own: the directory shows only
// the files before it, never a part; an existing file is replaced whole.
TEST(OsPlacing, FilesAppearOnlyWholeUnderTheirNames) {
  TempDir out;
  testing_support::WriteFileText(out / "stest2.txt", "older");
  for (int round = 0; round < 2; round++) {
    Watch watch{out.path(), {}};
    RAROpenArchiveData open{};
    std::string name = FixturePath("rar3-solid.rar");
    open.ArcName = name.data();
    open.OpenMode = RAR_OM_EXTRACT;
    void* h = RAROpenArchive(&open);
    ASSERT_NE(h, nullptr);
    RARSetCallback(h, WatchDirectory, reinterpret_cast<RAR_LPARAM>(&watch));
    auto header = std::make_unique<RARHeaderDataEx>();
    while (RARReadHeaderEx(h, header.get()) == ERAR_SUCCESS)
      ASSERT_EQ(RARProcessFile(h, RAR_EXTRACT, out.path().data(), nullptr), ERAR_SUCCESS);
    RARCloseArchive(h);
    ASSERT_FALSE(watch.seen.empty());
    for (const auto& names : watch.seen) {
      for (const std::string& n : names) EXPECT_TRUE(n == "stest1.txt" || n == "stest2.txt") << n;
    }
    EXPECT_EQ(NamesIn(out.path()), (std::vector<std::string>{"stest1.txt", "stest2.txt"}));
    EXPECT_EQ(testing_support::ReadFileBytes(out / "stest2.txt").size(), 2048u);
  }
}

}  // namespace

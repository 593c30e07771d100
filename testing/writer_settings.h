// Every setting the writer is tested at and what the write must answer: one
// table for the tests of each layer (the compressor, the writer's exports,
// the plug-in reading back, the reading library through the host). Each
// layer picks the rows it covers; a setting that should work and is refused
// fails the test.
#pragma once
#include <ostream>
#include <string>
#include <vector>

namespace writer_settings {

struct Setting {
  int format;        // 5 RAR 2.0 data, 4 RAR 1.5 data (always a 64 KB window)
  int dictionaryKb;
  int type;          // 0 store only .. 4 best
  bool solid;
  bool encrypted;
  bool multimedia;   // audio blocks where smaller: with type 4 at 1024 KB
  int status;        // the write's answer: 0, or the status it refuses with
};

// A test name: "rar20_d1024_t4_solid_password_multimedia".
inline std::string Name(const Setting& s) {
  std::string name = s.format == 4 ? "rar15" : "rar20_d" + std::to_string(s.dictionaryKb);
  name += "_t" + std::to_string(s.type);
  if (s.solid) name += "_solid";
  if (s.encrypted) name += "_password";
  if (s.multimedia) name += "_multimedia";
  return name;
}

// A failing parameterised test names its row, not its bytes.
inline void PrintTo(const Setting& s, std::ostream* os) { *os << Name(s); }

// The optimal parser: type 4 with the 1024 KB window of RAR 2.0 data.
inline bool IsStrongest(const Setting& s) { return s.format == 5 && s.type == 4 && s.dictionaryKb == 1024; }

inline const std::vector<Setting>& All() {
  static const std::vector<Setting> table = [] {
    std::vector<Setting> rows;
    for (int kb : {64, 128, 256, 512, 1024})
      for (int type = 0; type <= 4; type++)
        for (bool solid : {false, true})
          for (bool encrypted : {false, true}) {
            rows.push_back({5, kb, type, solid, encrypted, false, 0});
            if (type == 4 && kb == 1024) rows.push_back({5, kb, type, solid, encrypted, true, 0});
          }
    // A window the format has no field for: refused as the memory it cannot have.
    rows.push_back({5, 32, 1, false, false, false, 8});
    for (int type = 0; type <= 4; type++)
      for (bool solid : {false, true})
        for (bool encrypted : {false, true}) rows.push_back({4, 64, type, solid, encrypted, false, 0});
    return rows;
  }();
  return table;
}

template <typename Keep>
std::vector<Setting> Select(Keep keep) {
  std::vector<Setting> rows;
  for (const Setting& s : All())
    if (keep(s)) rows.push_back(s);
  return rows;
}

}  // namespace writer_settings

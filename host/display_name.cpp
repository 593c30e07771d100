/*
 * Turns names into printable text and converts paths between the system's form and the host's.
 * Printable goes through the bytes once and copies or escapes them; ShownPath converts a path
 * first and then passes it to Printable. HostForm converts the other way and escapes nothing,
 * since its result serves as a path.
 */
#include "host/display_name.h"

#include <cstdio>
#include <vector>

#include "common/text.h"
#include "platform/platform.h"

namespace {

void AppendEscaped(unsigned char c, std::string* out) {
  // Room for four characters and the terminator: 0x1B is written as \x1B.
  char hex[5];
  snprintf(hex, sizeof hex, "\\x%02X", c);
  *out += hex;
}

}  // namespace

std::string Printable(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); i++) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F) {
      AppendEscaped(c, &out);
    } else if (c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(name[i + 1]) <= 0x9F) {
      AppendEscaped(c, &out);  // a C1 control in UTF-8
      AppendEscaped(static_cast<unsigned char>(name[++i]), &out);
    } else if (c >= 0x80) {
      // A whole UTF-8 character as it is; a byte of a name that is not UTF-8 escaped.
      uint32_t cp = 0;
      const size_t n = text::DecodeUtf8(reinterpret_cast<const unsigned char*>(name.data() + i), name.size() - i, &cp);
      if (n == 0) {
        AppendEscaped(c, &out);
      } else {
        out.append(name, i, n);
        // The loop's own i++ makes the last step, so a three-byte character adds 2 here.
        i += n - 1;
      }
    } else {
      out += name[i];
    }
  }
  return out;
}

std::string ShownPath(const std::string& hostPath) {
  std::vector<char> out(hostPath.size() + 1);
  return Printable(ToSystemPath(hostPath.c_str(), out.data(), out.size()) ? std::string(out.data()) : hostPath);
}

std::string HostForm(const std::string& systemPath) {
  // Leaves room for each byte to grow to three.
  std::vector<char> out(systemPath.size() * 3 + 1);
  return ToHostPath(systemPath.c_str(), out.data(), out.size()) ? std::string(out.data()) : systemPath;
}

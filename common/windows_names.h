// Windows names as the system's wide calls take them: which names the plain
// form would alter (too long, a trailing dot or space, a device name), and
// the \\?\ form that the system passes on unchanged. No system call here:
// the caller supplies its current directory. Every Windows product builds
// from this header.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace windows_names {

// Below this length every plain call takes a name, directory creation
// included (it needs room for an 8.3 name below the directory).
inline constexpr size_t kPlainLimit = 260 - 12;

inline wchar_t UpperAscii(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - 32) : c; }

// CON, PRN, AUX, NUL, COM1-9, LPT1-9, alone or before a dot (spaces before
// the dot dropped): the system opens the device whatever the directory.
template <typename Char>
bool IsDeviceName(const Char* part, size_t length) {
  size_t stem = 0;
  while (stem < length && part[stem] != '.') stem++;
  while (stem > 0 && part[stem - 1] == ' ') stem--;
  if (stem < 3 || stem > 4) return false;
  wchar_t u[4];
  for (size_t i = 0; i < stem; i++) u[i] = UpperAscii(static_cast<wchar_t>(part[i]));
  auto is = [&](const wchar_t* three) { return u[0] == three[0] && u[1] == three[1] && u[2] == three[2]; };
  if (stem == 3) return is(L"CON") || is(L"PRN") || is(L"AUX") || is(L"NUL");
  return (is(L"COM") || is(L"LPT")) && u[3] >= L'1' && u[3] <= L'9';
}

// A component the plain calls would alter: "a." and "a " lose their end,
// "CON" and "aux.txt" name the device. "." and ".." are steps.
inline bool HasAlteredComponent(const std::wstring& name) {
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find(L'\\', start);
    if (end == std::wstring::npos) end = name.size();
    const size_t length = end - start;
    const wchar_t* part = name.data() + start;
    const bool step = (length == 1 && part[0] == L'.') || (length == 2 && part[0] == L'.' && part[1] == L'.');
    if (length > 0 && !step && (part[length - 1] == L'.' || part[length - 1] == L' ' || IsDeviceName(part, length)))
      return true;
    start = end + 1;
  }
  return false;
}

inline bool IsAbsolute(const std::wstring& name) {
  return name.size() >= 2 && (name[1] == L':' || (name[0] == L'\\' && name[1] == L'\\'));
}

// The \\?\ form of a name (backslash separators), with "." and ".." resolved
// by hand: the system's own resolution would also strip trailing dots and
// spaces. Empty when the name has no such form (relative to a drive's own
// current directory, "C:x").
inline std::wstring LongForm(const std::wstring& name, const std::wstring& currentDirectory) {
  std::wstring full;
  if (name.size() >= 3 && name[1] == L':' && name[2] == L'\\') {
    full = name;
  } else if (name.size() >= 2 && name[0] == L'\\' && name[1] == L'\\') {
    full = name;
  } else if (!name.empty() && name[0] == L'\\') {
    if (currentDirectory.size() < 2 || currentDirectory[1] != L':') return std::wstring();
    full = currentDirectory.substr(0, 2) + name;
  } else if (name.size() >= 2 && name[1] == L':') {
    return std::wstring();
  } else {
    if (currentDirectory.empty()) return std::wstring();
    full = currentDirectory;
    if (full.back() != L'\\') full += L'\\';
    full += name;
  }
  std::wstring root;
  size_t rootLength;
  if (full[1] == L':') {
    rootLength = 3;
    root = full.substr(0, 3);
  } else {
    // \\server\share\ : the two names after the leading pair.
    size_t server = full.find(L'\\', 2);
    if (server == std::wstring::npos) return std::wstring();
    size_t share = full.find(L'\\', server + 1);
    rootLength = share == std::wstring::npos ? full.size() : share + 1;
    root = L"UNC\\" + full.substr(2, rootLength - 2);
    if (root.back() != L'\\') root += L'\\';
  }
  std::vector<std::wstring> parts;
  for (size_t start = rootLength; start < full.size();) {
    size_t end = full.find(L'\\', start);
    if (end == std::wstring::npos) end = full.size();
    std::wstring part = full.substr(start, end - start);
    if (part == L"..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != L".") {
      parts.push_back(std::move(part));
    }
    start = end + 1;
  }
  std::wstring out = L"\\\\?\\" + root;
  for (size_t i = 0; i < parts.size(); i++) {
    if (i > 0) out += L'\\';
    out += parts[i];
  }
  // A trailing separator names a directory; keep it.
  if (full.back() == L'\\' && !parts.empty()) out += L'\\';
  return out;
}

// The name as the wide calls should get it: separators turned, and the
// long (\\?\) form where the plain one would fail or alter the name. currentDirectory
// is asked for only when the name is relative.
template <typename CurrentDirectory>
std::wstring SystemForm(std::wstring name, CurrentDirectory currentDirectory) {
  for (wchar_t& c : name)
    if (c == L'/') c = L'\\';
  // Already in the system's own forms (\\?\, \\.\): as given.
  if (name.size() >= 4 && name[0] == L'\\' && name[1] == L'\\' && (name[2] == L'?' || name[2] == L'.') &&
      name[3] == L'\\')
    return name;
  std::wstring cwd;
  size_t fullLength = name.size();
  if (!IsAbsolute(name)) {
    cwd = currentDirectory();
    fullLength += cwd.size() + 1;
  }
  if (fullLength < kPlainLimit && !HasAlteredComponent(name)) return name;
  std::wstring longForm = LongForm(name, cwd);
  return longForm.empty() ? name : longForm;
}

}  // namespace windows_names

// Letter case as wpack's names and keywords know it: the ASCII letters a-z and
// A-Z alone, whatever the locale; every other byte keeps its value.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

namespace platform {

inline char to_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
inline char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string to_upper(std::string text) {
  for (char& c : text) c = to_upper(c);
  return text;
}
inline std::string to_lower(std::string text) {
  for (char& c : text) c = to_lower(c);
  return text;
}

/// True when the `length` characters at `a` and the string `b` are the same
/// but for the letter case of a-z.
inline bool equal_ignoring_case(const char* a, size_t length, const char* b) {
  if (length != std::strlen(b)) return false;
  for (size_t i = 0; i < length; ++i)
    if (to_lower(a[i]) != to_lower(b[i])) return false;
  return true;
}

}  // namespace platform

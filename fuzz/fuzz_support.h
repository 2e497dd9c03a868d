// What the fuzz targets share: a scratch folder of their own, and reading a
// file back whole.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace fuzz_support {

/// A folder made once per process under /tmp.
inline const std::string& scratch_folder() {
  static const std::string folder = [] {
    char dir[] = "/tmp/wpack-fuzz-XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    return std::string(dir);
  }();
  return folder;
}

inline std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace fuzz_support

// What each system's file (platform_posix.cc, platform_win32.cc) provides to
// the code both systems share (files.cc). Not for use above platform/.
#pragma once

#include <string>

namespace platform::system {

/// Puts the file at `from` in place of the file at `to` (or at a new name)
/// in one step, as the system renames. False when that cannot be done, for
/// example across file systems; then nothing has changed.
bool move_replacing(const std::string& from, const std::string& to);

}  // namespace platform::system

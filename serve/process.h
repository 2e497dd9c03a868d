// What --watch needs of the system besides sockets: a folder of its own for
// the packs, running the wpack program, and putting a pack in place.
// process_posix.cc and process_win32.cc implement it; CMake picks one.
#pragma once

#include <string>
#include <vector>

namespace proc {

/// Makes a new folder below the system's temporary folder that only this
/// user may enter. "" with `error` set when it cannot be made.
std::string make_private_folder(std::string* error);

/// Removes the folder and everything in it, as far as it can.
void remove_folder(const std::string& path);

/// Puts the file `from` in the place of `to` in one step (both in one
/// folder), trying again for a moment while a reader holds `to`.
bool replace_file(const std::string& from, const std::string& to);

/// The program to run for `name`: a name with a folder in it as it is;
/// else the file of that name beside this program, else the first on PATH.
/// "" when there is none.
std::string find_program(const std::string& name);

/// Runs `program` with `args` (its own name not among them), straight, never
/// through a shell: standard input reads nothing, standard output goes to
/// the file `out`, standard error to the file `err`. Waits for it to end and
/// returns its exit code; -1 with `error` set when it could not be started
/// or did not end normally.
int run_program(const std::string& program, const std::vector<std::string>& args,
                const std::string& out, const std::string& err, std::string* error);

/// Has `clean_up` run when the process is ended otherwise than by Ctrl-C or
/// its own end: SIGTERM or SIGHUP (a terminal closed) on POSIX; the console
/// closed, a log-off or a shutdown on Windows. The process then ends as it
/// would have. Call it before any other thread exists, and before the
/// interrupt is armed.
void arm_other_ends(void (*clean_up)());

/// Ends the program run_program is waiting for, if any, and waits a moment
/// for it to be gone; run_program starts none from then on (the process is
/// ending). Any thread.
void end_running_program();

}  // namespace proc

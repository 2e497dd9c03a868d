// Loading the input files: every record's file read whole into memory, in
// command order, before the conversion begins.
#pragma once

#include <cstdint>
#include <string>

#include "run/inputs.h"

/// Sum of the sizes of the loaded files (limit 16777216).
extern uint32_t TotalInputBytes;
constexpr uint32_t kFileSystemLimit = 16777216;

/// Reads every input file whole, in list order; errors 210, 216, 220. Only
/// regular files and the device names load: anything else is 210 at once.
void load_input_files();
/// True when the file kept changing while loading read it: it is left out
/// of the conversion rather than converted with bytes it never held.
bool kept_changing(const InputFile* record);
/// Used by tests: `hook` runs after each input file is opened, before it is
/// read. Pass nullptr to remove it.
void set_after_open_hook_for_test(void (*hook)(const std::string& path));

/// Used by tests: the records and the loading totals back to program start.
void reset_input_files_for_test();

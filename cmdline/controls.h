// The command grammar: the input file names, then the keyword controls that
// fill the run's settings (run/settings.h) and its input records
// (run/inputs.h).
#pragma once

#include <cstdint>

/// Interprets the whole command text from the scan position: fills Settings
/// and the InputFileList. Ends the run with a numbered error on any fault.
void parse_command();

/// Reads Scan.token as a number with 0X prefix or H/D/O/Q/B suffix.
uint32_t parse_number();

/// Used by tests: Settings and the parse state back to program start.
void reset_settings_for_test();

// The model of one run, first part: the settings the command asked for. The
// command line fills them; the conversion and the reports read them.
#pragma once

#include <cstdint>
#include <string>

#include "run/file_names.h"

struct RunSettings {
  FileName output;           // the generated C file
  FileName listing;          // the listing; shown exactly "CON" means the console
  bool no_print = false;     // NOPRINT: no listing file
  uint32_t page_width = 120;
  uint32_t page_length = 68;
  std::string root_text;     // ROOT path as scanned (upper-cased unless quoted)
  std::string root_dir;      // ROOT path as typed; joined in front of input paths
  bool output_named = false;   // TO named the output: it is no default from the first input
  bool listing_named = false;  // TO or PRINT(...) named the listing
};
extern RunSettings Settings;

// The check of a generated file: does every page find what it asks for on
// the device? It follows the references in the pages, style sheets,
// scripts, SVG images and web manifests, in the bytes the device serves,
// and reports what no file answers, integrity that does not match, what is
// loaded from outside the device, what nothing refers to, and a budget.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "convert/generated_file.h"

struct CheckOptions {
  bool allow_external = false;       // outside loads are no problem
  bool has_budget = false;           // max_bytes applies
  uint64_t max_bytes = 0;            // the rows' bytes together may not exceed it
  std::vector<std::string> dynamic;  // globs of names the device's program answers
};

/// One row of the table as the device serves it.
struct CheckRow {
  std::string_view web_name;
  std::string_view bytes;
};

struct CheckReport {
  /// Every line but the last, without line ends: the problems (in the
  /// order of the rows and their lines), the rows nothing refers to, the
  /// budget.
  std::vector<std::string> lines;
  std::string last_line;                 // "Checked F files: ..."
  size_t files = 0;                      // rows followed
  size_t references = 0;                 // every reference found
  size_t not_answered = 0;               // references no row answers
  size_t integrity_mismatches = 0;
  size_t outside = 0;                    // loads from outside the device
  size_t unreferred = 0;                 // rows nothing refers to
  uint64_t unreferred_bytes = 0;
  bool over_budget = false;
  bool problem = false;                  // a line is a problem: exit code 2

  /// Every line with its LF, the last one included.
  std::string text() const;
  int exit_code() const { return problem ? 2 : 0; }
};

/// Checks the rows of a table (in its order).
CheckReport check_rows(const std::vector<CheckRow>& rows, const CheckOptions& options);
/// Checks the rows of a generated file as read by read_generated_file.
CheckReport check_generated_file(const GeneratedFile& file, const CheckOptions& options);

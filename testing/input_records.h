// Input records built for a test as the grammar and loading leave them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "run/inputs.h"

namespace testing_support {

/// A field of a packed record, read by value: gtest's assertions take their
/// arguments by reference, which a packed field cannot be bound to.
template <typename T>
T field(T value) {
  return value;
}

/// Appends a record named `scanned` (the name as the scanner delivers it)
/// of `size` bytes to InputFileList; `typed` (when given) goes into the
/// WebNameTable entry of the record's place in the list.
inline InputFile* add_input_record(const std::string& scanned, const char* typed = nullptr,
                                   int32_t size = 0) {
  uint32_t k = 0;
  for (InputFile* f = InputFileList.head; f; f = f->link) ++k;
  InputFile* record = new_input_record(scanned);
  record->size = size;
  append_input_record(record);
  if (typed) std::snprintf(web_name_entry(k), sizeof(WebName::text), "%s", typed);
  return record;
}

}  // namespace testing_support

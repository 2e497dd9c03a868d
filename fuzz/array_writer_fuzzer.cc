// The fast array formatters on fuzzed files, held to the plain writers that
// take one byte at a time: every byte the same, and the same length. The
// first input byte chooses text or binary and whether the bytes come loaded
// or are read from the file.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "convert/array_writer.h"
#include "fuzz/fuzz_support.h"
#include "platform/platform.h"
#include "testing/array_writer_reference.h"

using fuzz_support::read_whole;
using fuzz_support::scratch_folder;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool text = data[0] & 1;
  const bool from_file = data[0] & 2;
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string in_path = scratch_folder() + "/in";
  const std::string out_path = scratch_folder() + "/out";
  {
    std::ofstream(in_path, std::ios::binary) << input;
  }
  platform::File in = platform::open_for_reading(in_path);
  platform::File file = platform::create_for_writing(out_path);
  static OutputBuffer out;
  out.attach(file, 0);
  ArraySource source{in, from_file ? nullptr : reinterpret_cast<const uint8_t*>(input.data()),
                     input.size()};
  uint64_t length = text ? write_text_array(source, out) : write_binary_array(source, out);
  out.flush();
  if (out.failed() || !file.close()) std::abort();

  uint64_t expected_length = input.size();
  std::string expected = text ? array_writer_reference::reference_text(input, &expected_length)
                              : array_writer_reference::reference_binary(input);
  if (read_whole(out_path) != expected || length != expected_length) std::abort();
  return 0;
}

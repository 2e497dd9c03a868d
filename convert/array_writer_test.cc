// The fast array formatters against a plain writer that takes one byte at a
// time the way the format is described, on random input longer than one
// chunk and on the inputs that need the most room (which an output buffer
// that reserves too little would overrun under the sanitizers).
#include "convert/array_writer.h"

#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "testing/array_writer_reference.h"
#include "testing/test_support.h"

namespace {

using array_writer_reference::reference_binary;
using array_writer_reference::reference_text;
using testing_support::read_file;
using testing_support::ScopedTempDir;

// What a formatter writes for `input`, from loaded contents or (when
// `from_file`) read from the file, and the length it reports.
std::string formatted(bool text, const std::string& input, bool from_file, uint64_t* length) {
  ScopedTempDir dir;
  testing_support::write_file(dir.file("in"), input);
  platform::File in = platform::open_for_reading(dir.file("in"));
  platform::File file = platform::create_for_writing(dir.file("out"));
  OutputBuffer out;
  out.attach(file, 0);
  ArraySource source{in, from_file ? nullptr : reinterpret_cast<const uint8_t*>(input.data()),
                     input.size()};
  *length = text ? write_text_array(source, out) : write_binary_array(source, out);
  out.flush();
  EXPECT_FALSE(out.failed());
  file.close();
  return read_file(dir.file("out"));
}

std::string random_text(size_t size, uint32_t seed) {
  static const char kAlphabet[] = "  \n\r\"\\??ab<>=/(\t\x01\xe9";
  std::mt19937 random(seed);
  std::string text(size, '\0');
  for (char& c : text) {
    // Long lines now and then, so that blanks past the 75th byte occur.
    c = random() % 8 == 0 ? kAlphabet[random() % (sizeof kAlphabet - 1)]
                          : static_cast<char>('a' + random() % 26);
  }
  return text;
}

TEST(ArrayWriter, FastFormattersWriteWhatThePlainWritersWrite) {
  const size_t chunk = 64 << 10;
  struct Case {
    const char* what;
    std::string input;
  };
  const Case cases[] = {
      {"empty", ""},
      {"random, over three chunks", random_text(3 * chunk + 12345, 1)},
      {"random, dense in escapes", [] {
         std::string t = random_text(chunk + 999, 2);
         for (size_t i = 0; i < t.size(); i += 3) t[i] = "?\"\\\r\n "[i % 6];
         return t;
       }()},
      // The inputs that need the most room a byte, over a whole chunk.
      {"all line feeds", std::string(chunk + 7, '\n')},
      {"all quotes", std::string(chunk + 7, '"')},
      {"all question marks", std::string(chunk + 7, '?')},
      {"all blanks", std::string(chunk + 7, ' ')},
      {"all CR", std::string(chunk + 7, '\r')},
  };
  for (const Case& c : cases) {
    for (bool from_file : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (from_file ? ", read from the file" : ", loaded"));
      uint64_t length = 0, expected_length = 0;
      EXPECT_EQ(formatted(true, c.input, from_file, &length), reference_text(c.input, &expected_length));
      EXPECT_EQ(length, expected_length);
      EXPECT_EQ(formatted(false, c.input, from_file, &length), reference_binary(c.input));
      EXPECT_EQ(length, c.input.size());
    }
  }
}

TEST(ArrayWriter, BufferRefusesARequestLargerThanItself) {
  OutputBuffer out;
  EXPECT_NO_THROW(out.reserve(OutputBuffer::kCapacity));
  EXPECT_THROW(out.reserve(OutputBuffer::kCapacity + 1), std::length_error);
}

}  // namespace

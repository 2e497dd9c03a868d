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
#include "testing/test_support.h"

namespace {

using testing_support::read_file;
using testing_support::ScopedTempDir;

// A text array's body, one byte at a time; `length` gets the bytes the
// literals hold.
std::string reference_text(const std::string& input, uint64_t* length) {
  std::string out;
  unsigned count = 0;        // input bytes in the open literal
  bool after_question = false;
  *length = 0;
  for (size_t i = 0; i < input.size(); ++i) {
    unsigned char byte = static_cast<unsigned char>(input[i]);
    if (count == 0) {
      out += "   \"";
      after_question = false;
    }
    ++count;
    switch (byte) {
      case '\n':
        out += "\\r\\n\"\r\n";
        count = 0;
        *length += 2;
        break;
      case '\r':
        break;
      case ' ':
        if (count > 75) {
          out += "\"\r\n";
          count = 0;
          --i;  // the same blank opens the next literal
        } else {
          out += ' ';
          after_question = false;
          ++*length;
        }
        break;
      case '"':
      case '\\':
        out += '\\';
        out += static_cast<char>(byte);
        after_question = false;
        ++*length;
        break;
      case '?':
        out += after_question ? "\\?" : "?";
        after_question = true;
        ++*length;
        break;
      default:
        out += static_cast<char>(byte);
        after_question = false;
        ++*length;
    }
  }
  if (input.empty()) out += "   \"\"\r\n";
  if (count != 0) out += "\"\r\n";
  return out + "};\r\n\r\n";
}

std::string reference_binary(const std::string& input) {
  std::string out;
  unsigned count = 0;
  for (char c : input) {
    if (count == 0) out += "   ";
    char entry[8];
    std::snprintf(entry, sizeof entry, "0x%02X,", static_cast<unsigned char>(c));
    out += entry;
    if (++count == 15) {
      out += "\r\n";
      count = 0;
    }
  }
  return out + (input.empty() ? "   0x00,\r\n};\r\n\r\n" : "\r\n};\r\n\r\n");
}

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

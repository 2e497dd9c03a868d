// Plain array writers, one byte at a time, the way the format is described:
// what the fast formatters of array_writer.cc are held to by the tests and
// the fuzz targets. Used by tests only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace array_writer_reference {

// A text array's body, one byte at a time; `length` gets the bytes the
// literals hold.
inline std::string reference_text(const std::string& input, uint64_t* length) {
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

inline std::string reference_binary(const std::string& input) {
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

}  // namespace array_writer_reference

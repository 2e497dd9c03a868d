// The reader of generated files on fuzzed input. Any text: never a crash,
// and what it takes holds together (every row within its array, as many rows
// as the count says). When the first byte is '#', the rest is cut at 0xFF
// bytes into files, each written as wpack writes it (the first byte of a
// file chooses text or binary), with a header and a table: the reader must
// give each file's bytes as the C compiler does (text: every CR dropped,
// every LF as CR LF).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "convert/generated_file.h"
#include "testing/array_writer_reference.h"

namespace {

std::string as_text(const std::string& in) {
  std::string out;
  for (char c : in) {
    if (c == '\r') continue;
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

void check_any(const std::string& text) {
  GeneratedFile file;
  std::string error;
  if (!read_generated_file(text, &file, &error)) {
    if (error.compare(0, 5, "line ") != 0 || !file.rows.empty()) std::abort();
    return;
  }
  if (file.rows.empty()) std::abort();
  for (const GeneratedRow& row : file.rows) {
    if (row.array >= file.arrays.size() || row.size > file.arrays[row.array].bytes.size()) std::abort();
  }
}

void check_written(const uint8_t* data, size_t size) {
  std::vector<std::string> files(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0xFF) {
      files.emplace_back();
    } else {
      files.back() += static_cast<char>(data[i]);
    }
  }
  std::string text =
      "/*-----\r\n *      Name:    WEB.C\r\n *-----*/\r\n\r\n#include <VT700_Config.h>\r\n\r\n"
      "#define FILECNT   " + std::to_string(files.size()) + "\r\n\r\nconst U16 FileCnt = FILECNT;\r\n\r\n";
  std::string table = "const struct http_file FileTab[FILECNT] = {\r\n";
  std::vector<std::string> expected;
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string& f = files[i];
    bool is_text = !f.empty() && (static_cast<unsigned char>(f[0]) & 1);
    std::string array = "a" + std::to_string(i);
    text += "/*-----*/\r\n\r\nconst U8 xhuge " + array + "[] = {\r\n";
    uint64_t length = f.size();
    text += is_text ? array_writer_reference::reference_text(f, &length)
                    : array_writer_reference::reference_binary(f);
    table += "   { \"" + std::to_string(i) + ".htm\", &" + array + ", " + std::to_string(length) + " },\r\n";
    expected.push_back(is_text ? as_text(f) : f);
  }
  text += "/*-----*/\r\n\r\n" + table + "};\r\n\r\n\r\n/*-----\r\n * end of file\r\n *-----*/\r\n";

  GeneratedFile file;
  std::string error;
  if (!read_generated_file(text, &file, &error) || file.rows.size() != files.size()) std::abort();
  for (size_t i = 0; i < files.size(); ++i) {
    if (file.rows[i].body(file.arrays) != expected[i]) std::abort();
    if (file.rows[i].web_name != std::to_string(i) + ".htm") std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0 && data[0] == '#') {
    check_written(data + 1, size - 1);
  } else {
    check_any(std::string(reinterpret_cast<const char*>(data), size));
  }
  return 0;
}

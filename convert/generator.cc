// The C source generator: the order of a run, the header and the table, and
// the names. Each file is written into a temporary file of wpack's own beside
// the output: the first file with the header, each further one behind a copy
// of the earlier output with the count raised, or, once a copy one file back
// is kept, into that copy brought up to date; the file then takes the
// output's place in one step. The arrays themselves are formatted by
// array_writer.cc; the earlier output is read by earlier_output.cc.
#include "convert/generator.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>

#include "cmdline/run_settings.h"
#include "convert/array_writer.h"
#include "convert/earlier_output.h"
#include "convert/input_files.h"
#include "platform/platform.h"
#include "report/listing.h"

namespace {

constexpr size_t kNameLimit = 29;

// The output one file back, kept when the output replaced it: the next file
// brings it up to date (the count's digits, its table cut off, the last
// array copied from the output, the new array and table) and swaps it with
// the output, instead of copying the whole output again. So each file costs
// two arrays and a table rather than everything before it.
struct KeptOutput {
  platform::File file;         // open for update; closed when none is kept
  std::string path;            // its temporary name beside the output
  platform::FileStamp stamp;   // as this run left it
  uint64_t table_offset = 0;   // where its table starts
  long long count = 0;         // its count of files
};

// What the run has written so far.
struct GeneratorState {
  std::string target;                  // the path the output was put at, once it was
  TableHint hint;                      // where the output's table stands
  platform::FileStamp stamp;           // the output as this run left it
  long long count = 0;                 // its count of files
  uint64_t count_digits_at = 0;        // where the count's digits stand (0: unknown)
  std::string table;                   // its table's first line and rows
  KeptOutput kept;                     // the output one file back, if kept
  bool linear = true;                  // keep and reuse the output one file back
  std::set<std::string> array_names;   // array names in the output
  std::set<std::string> web_names;     // web names of every file so far
  std::unique_ptr<OutputBuffer> out;   // formatting buffer, made at the first file
} State;

// The temporary files of the run, for the interrupt thread to remove. Their
// own lock, as the interrupt may come while the job's thread makes, swaps
// or renames them.
struct TemporaryFiles {
  std::mutex lock;
  std::string path;      // the file being written; empty when none is
  std::string kept;      // the kept output one file back; empty when none is
  bool ending = false;   // the process is ending: make no more
} Temporary;

// Names the output's own text uses, and C's keywords: an array of such a
// name would not compile, so they count as taken.
const std::set<std::string>& reserved_names() {
  static const std::set<std::string> names = {
      "FILECNT", "FileCnt", "FileTab", "U16", "U8", "http_file", "xhuge",
      "_Alignas", "_Alignof", "_Atomic", "_Bool", "_Complex", "_Generic", "_Imaginary",
      "_Noreturn", "_Static_assert", "_Thread_local", "auto", "break", "case", "char",
      "const", "continue", "default", "do", "double", "else", "enum", "extern", "float",
      "for", "goto", "if", "inline", "int", "long", "register", "restrict", "return",
      "short", "signed", "sizeof", "static", "struct", "switch", "typedef", "union",
      "unsigned", "void", "volatile", "while"};
  return names;
}

std::string hyphens(size_t count) { return std::string(count, '-'); }

// "/*", 75 hyphens and "*/": ends the declarations and every array block.
std::string separator_line() { return "/*" + hyphens(75) + "*/"; }

std::string closing_comment() {
  return "/*" + hyphens(76) + "\r\n * end of file\r\n *" + hyphens(75) + "*/\r\n";
}

std::string table_row(const char* web_name, uint64_t size) {
  return "   { \"" + std::string(web_name) + "\", &" + ArrayName + ", " + std::to_string(size) +
         " },\r\n";
}

// The output file's name for the header: what follows the last "/".
std::string output_name(const std::string& output_path) {
  size_t slash = output_path.rfind('/');
  return slash == std::string::npos ? output_path : output_path.substr(slash + 1);
}

// Drops OutputPrefix and the one character after it from a name that begins
// with it.
std::string_view without_prefix(const char* name) {
  std::string_view rest(name);
  if (!OutputPrefix.empty() && rest.compare(0, OutputPrefix.size(), OutputPrefix) == 0) {
    // A name equal to the prefix has nothing after it to drop.
    rest.remove_prefix(std::min(rest.size(), OutputPrefix.size() + 1));
  }
  return rest;
}

bool is_identifier_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The first of name, name_2, name_3, ... that the output does not hold yet.
std::string unique_array_name(const std::string& name) {
  auto taken = [](const std::string& candidate) {
    return State.array_names.count(candidate) != 0 || reserved_names().count(candidate) != 0;
  };
  if (!taken(name)) return name;
  for (unsigned n = 2;; ++n) {
    std::string candidate = name + "_" + std::to_string(n);
    if (!taken(candidate)) return candidate;
  }
}

// Writes the header comment and the declarations with a count of 1.
void write_file_header(OutputBuffer& out, const std::string& output_path) {
  const std::string rule = " *" + hyphens(76) + "\r\n";
  out.append("/*" + hyphens(76) + "\r\n");
  out.append(" *      Generated by " + ProgramTitle + "\r\n");
  out.append(rule);
  out.append(" *      Name:    " + output_name(output_path) + "\r\n");
  out.append(" *      Purpose: HTTP Web page, generated by the user.\r\n");
  out.append(" *      Note:    This is a generated file, do not modify !!!\r\n");
  out.append(rule);
  out.append(" *      This code is part of the VX700 Run-Time Library.\r\n");
  out.append(" *      " + CopyrightText + "\r\n");
  out.append(" *" + hyphens(75) + "*/\r\n");
  out.append("\r\n#include <VT700_Config.h>\r\n");
  out.append("\r\n" + std::string(kCountText) + "   ");
  State.count_digits_at = out.position();
  out.append("1\r\n");
  out.append("\r\nconst U16 FileCnt = FILECNT;\r\n");
  out.append("\r\n" + separator_line() + "\r\n\r\n");
}

void report(const char* what, const std::string& path) {
  std::fprintf(stderr, "Cannot open %s file: %s.\n\a", what, path.c_str());
}

size_t digits(long long n) { return std::to_string(n).size(); }

// ---- The temporary files -------------------------------------------------

// Creates the temporary file beside `target` and keeps its name for the
// interrupt thread. `path` is the last name tried.
platform::File create_temporary(const std::string& target, std::string* path) {
  std::lock_guard<std::mutex> hold(Temporary.lock);
  if (Temporary.ending) return platform::File();
  platform::File file = platform::create_temporary_beside(target, path);
  if (file.is_open()) Temporary.path = *path;
  return file;
}

// The temporary file took the output's place (or became the kept output):
// it is no longer being written.
void forget_temporary() {
  std::lock_guard<std::mutex> hold(Temporary.lock);
  Temporary.path.clear();
}

void drop_temporary(platform::File& file) {
  file.close();
  std::lock_guard<std::mutex> hold(Temporary.lock);
  if (!Temporary.path.empty()) platform::remove_file(Temporary.path);
  Temporary.path.clear();
}

// Removes the kept output, if any.
void drop_kept() {
  KeptOutput& kept = State.kept;
  kept.file.close();
  std::lock_guard<std::mutex> hold(Temporary.lock);
  if (!Temporary.kept.empty()) platform::remove_file(Temporary.kept);
  Temporary.kept.clear();
  kept = KeptOutput{};
}

// Keeps `file`, now named `path`, as the output one file back.
void keep(platform::File file, const std::string& path, uint64_t table_offset, long long count) {
  // The kept name may be the one kept before: it now holds another file.
  if (State.kept.path != path) drop_kept();
  KeptOutput& kept = State.kept;
  kept.stamp = file.stamp();
  kept.file = std::move(file);
  kept.path = path;
  kept.table_offset = table_offset;
  kept.count = count;
  std::lock_guard<std::mutex> hold(Temporary.lock);
  Temporary.kept = path;
  if (Temporary.path == path) Temporary.path.clear();
}

// ---- One file ------------------------------------------------------------

struct FileJob {
  const std::string& input_path;
  const std::string& output_path;  // as shown in messages and the header
  int32_t size;
  const uint8_t* contents;         // the loaded bytes, or nullptr
};

// The path the output is written at: the name it already has when it
// exists, else the spelling typed for it, with a symbolic link followed so
// that the link stays a link.
std::string output_target(const std::string& output_path) {
  return platform::link_target(new_file_spelling(output_path, Settings.output_file));
}

OutputBuffer& output_buffer() {
  if (!State.out) State.out = std::make_unique<OutputBuffer>();
  return *State.out;
}

// Writes the file's array, the separator, the table with the file's row and
// the closing comment behind what `out` holds; `table` is the table so far
// and `complete` says whether the new row and the closing line belong to it.
void write_file_body(const FileJob& job, platform::File& input, OutputBuffer& out,
                     std::string table, bool complete) {
  out.append("const U8 xhuge " + ArrayName + "[] = {\r\n");
  ArraySource source{input, job.contents, static_cast<size_t>(job.size)};
  uint64_t row_size = static_cast<uint64_t>(job.size);
  if (classify_file(job.input_path) == FileKind::Text) {
    // A text row holds the length of its array: what the device will send.
    row_size = write_text_array(source, out);
  } else {
    write_binary_array(source, out);
  }
  out.append("\r\n" + separator_line() + "\r\n\r\n");
  if (complete) {
    table += table_row(web_name_entry(FileNumber), row_size);
    State.table = table;
    table += "};\r\n";
  }
  FileTabText = table;
  State.hint.table_offset = out.position();
  out.append(FileTabText);
  out.append("\r\n\r\n" + closing_comment());
  out.flush();
  State.hint.output_length = out.position();
}

// What the run knows of the output, saved before a file that may fail.
struct Known {
  TableHint hint;
  long long count;
  uint64_t count_digits_at;
  std::string table;
};
Known known() { return {State.hint, State.count, State.count_digits_at, State.table}; }
void restore(const Known& k) {
  State.hint = k.hint;
  State.count = k.count;
  State.count_digits_at = k.count_digits_at;
  State.table = k.table;
}

// The step that costs two arrays: the kept output one file back is brought
// up to date and swapped with the output. Returns -1, with nothing touched,
// when it does not apply (nothing kept, the output or the kept file changed
// by someone else, or the count gains a digit); else 0 or 1 as write_output.
int extend_kept_output(const FileJob& job, const std::string& target) {
  KeptOutput& kept = State.kept;
  long long count = State.count + 1;
  if (!kept.file.is_open()) return -1;
  platform::File output = platform::open_for_update(target);
  if (State.count_digits_at == 0 || digits(count) != digits(kept.count) || !output.is_open() ||
      output.stamp() != State.stamp || kept.file.stamp() != kept.stamp) {
    drop_kept();
    return -1;
  }
  platform::File input = platform::open_input_file(job.input_path);
  if (!input.is_open()) {
    report("input", job.input_path);
    return 1;
  }
  const Known before = known();
  {
    std::lock_guard<std::mutex> hold(Temporary.lock);
    Temporary.path = kept.path;  // being written: the interrupt removes it
  }
  // The kept output's text up to its table is the output's, but for the
  // count's digits; the output's last array follows it there.
  platform::File& file = kept.file;
  std::string count_text = std::to_string(count);
  bool ok = file.truncate(kept.table_offset) &&
            file.write_at(State.count_digits_at, count_text.data(), count_text.size()) &&
            file.append_from(output, kept.table_offset, State.hint.table_offset - kept.table_offset);
  OutputBuffer& out = output_buffer();
  out.attach(file, State.hint.table_offset);
  write_file_body(job, input, out, State.table, true);
  input.close();
  platform::FileStamp stamp = file.stamp();
  ok = !out.failed() && file.close() && ok;
  std::string path = kept.path;
  if (!ok || !platform::exchange_files(path, target)) {
    // The output stands as it was; the kept file is spoilt.
    restore(before);
    forget_temporary();
    drop_kept();
    if (ok) {
      report("output", job.output_path);
    } else {
      report("temp", path);
    }
    return 1;
  }
  // The output is the kept file now, and the kept name holds the output as
  // it was: one file back again.
  forget_temporary();
  keep(std::move(output), path, before.hint.table_offset, before.count);
  State.stamp = stamp;
  State.count = count;
  return 0;
}

// Writes the whole new output into a temporary file and puts it in place.
int write_output(const FileJob& job) {
  // Looked up once: a lookup without regard to case may read the folder.
  if (!OutputStarted || State.target.empty()) State.target = output_target(job.output_path);
  const std::string& target = State.target;
  if (OutputStarted && State.linear) {
    int result = extend_kept_output(job, target);
    if (result >= 0) return result;
  }
  drop_kept();
  const Known before = known();
  platform::File input;
  platform::File earlier;
  bool updatable = false;  // earlier is open for update, so it can be kept
  if (!OutputStarted) {
    input = platform::open_input_file(job.input_path);
    if (!input.is_open()) {
      report("input", job.input_path);
      return 1;
    }
  } else {
    earlier = platform::open_for_update(target);
    updatable = earlier.is_open();
    if (!updatable) earlier = platform::open_for_reading(target);
    if (!earlier.is_open()) {
      report("output", job.output_path);
      return 1;
    }
  }
  // A device takes the text as it comes; there is no file to replace.
  bool device = platform::device_of(target) != platform::Device::None;
  std::string temp_path;
  platform::File temp =
      device ? platform::create_for_writing(target) : create_temporary(target, &temp_path);
  if (!temp.is_open()) {
    // Before the first file there is only the output to speak of.
    if (OutputStarted) {
      report("temp", temp_path);
    } else {
      report("output", job.output_path);
    }
    return 1;
  }
  OutputBuffer& out = output_buffer();
  std::string table = std::string(kTableText) + " = {\r\n";
  bool complete = true;
  bool copied = true;
  CopiedOutput earlier_text;
  if (!OutputStarted) {
    out.attach(temp, 0);
    write_file_header(out, job.output_path);
    State.count = 1;
  } else {
    earlier_text = copy_with_new_count(earlier, temp, State.hint);
    input = platform::open_input_file(job.input_path);
    if (!input.is_open()) {
      report("input", job.input_path);
      drop_temporary(temp);
      return 1;
    }
    out.attach(temp, earlier_text.written);
    table = std::move(earlier_text.table);
    complete = earlier_text.table_complete;
    copied = earlier_text.ok;
    State.count = earlier_text.count + 1;
    // Only a count and a table as wpack writes them can be brought up to
    // date in place later.
    State.count_digits_at =
        earlier_text.count > 0 && complete ? earlier_text.count_at + kCountText.size() + 3 : 0;
  }
  write_file_body(job, input, out, std::move(table), complete);
  input.close();
  platform::FileStamp stamp = temp.stamp();
  bool written = !out.failed() && copied && temp.close();
  bool placed = written && !device;
  if (placed && updatable && State.linear && platform::exchange_files(temp_path, target)) {
    // The temporary name now holds the output as it was: keep it.
    keep(std::move(earlier), temp_path, earlier_text.table_at, earlier_text.count);
  } else if (placed) {
    earlier.close();
    placed = platform::replace_file(temp_path, target);
  }
  if (!written || (!device && !placed)) {
    // The output stands as it was before this file, and so does what we
    // know of it.
    drop_temporary(temp);
    restore(before);
    if (written || !OutputStarted) {
      report("output", job.output_path);
    } else {
      report("temp", temp_path);
    }
    return 1;
  }
  forget_temporary();
  State.stamp = stamp;
  return 0;
}

// The notices for a web name the target cannot serve as meant, written when
// the conversion comes to the file, whether or not it then gets in.
void notify_web_name(const std::string& typed, bool cut) {
  const char* web_name = web_name_entry(FileNumber);
  if (cut) std::fprintf(stderr, "Web name cut to 29 characters: %s.\n", typed.c_str());
  if (!State.web_names.insert(web_name).second) {
    std::fprintf(stderr, "Web name used twice: %s.\n", web_name);
  }
}

// One file, its bytes taken from `contents` when they were loaded (the input
// is still opened, as a missing input must be reported), else from the file.
int convert_one(const FileJob& job) {
  set_output_prefix(job.output_path);
  // A file found in a folder is named by its relative path alone; the name
  // as typed that a notice shows is the folder's, "/" and that path.
  std::string typed = web_name_entry(FileNumber);
  bool cut;
  if (found_in_folder(FileNumber)) {
    OutputPrefix.clear();
    cut = make_web_name(typed.c_str());
    typed = WebNameTable[FileNumber].path;
  } else {
    cut = make_web_name(typed.c_str());
  }
  notify_web_name(typed, cut);
  make_array_name(web_name_entry(FileNumber));
  ArrayName = unique_array_name(ArrayName);
  if (write_output(job) != 0) return 1;
  State.array_names.insert(ArrayName);
  OutputStarted = true;
  return 0;
}

}  // namespace

FileKind classify_file(const std::string& input_path) {
  static const char* const kTextExtensions[] = {
      "htm", "HTM", "html", "HTML", "cgi", "CGI", "inc", "INC", "css", "CSS",
      "js",  "JS",  "xml",  "XML",  "xsl", "XSL", "xslt", "XSLT", "cgx", "CGX"};
  size_t dot = input_path.rfind('.');
  if (dot == std::string::npos) return FileKind::Binary;
  std::string_view extension = std::string_view(input_path).substr(dot + 1);
  for (const char* text : kTextExtensions) {
    if (extension == text) return FileKind::Text;
  }
  return FileKind::Binary;
}

void set_output_prefix(const std::string& output_path) {
  size_t backslash = output_path.rfind('\\');
  size_t p = backslash == std::string::npos ? 0 : std::min(backslash, kNameLimit);
  OutputPrefix = output_path.substr(0, p);
}

bool make_web_name(const char* typed_name) {
  std::string_view rest = without_prefix(typed_name);
  bool cut = rest.size() > kNameLimit;
  std::string web(rest.substr(0, kNameLimit));
  std::replace(web.begin(), web.end(), '\\', '/');
  // The typed name may live in the very entry being rewritten.
  std::strcpy(web_name_entry(FileNumber), web.c_str());
  return cut;
}

void make_array_name(const char* web_name) {
  ArrayName = std::string(without_prefix(web_name).substr(0, kNameLimit));
  for (char& c : ArrayName) {
    if (!is_identifier_char(c)) c = '_';
  }
  if (ArrayName.empty() || (ArrayName[0] >= '0' && ArrayName[0] <= '9')) {
    ArrayName.insert(0, "_");
  }
}

void remove_temporary_file() {
  std::lock_guard<std::mutex> hold(Temporary.lock);
  Temporary.ending = true;
  for (std::string* path : {&Temporary.path, &Temporary.kept}) {
    if (!path->empty()) platform::remove_file(*path);
    path->clear();
  }
}

void set_linear_growth_for_test(bool on) { State.linear = on; }

int convert_file(const std::string& input_path, const std::string& output_path, int32_t size) {
  return convert_one({input_path, output_path, size, nullptr});
}

void convert_all_files() {
  for (InputFile* record = InputFileList.head; record; record = record->link) {
    std::string path = input_path(FileNumber);
    if (convert_one({path, Settings.output_path, record->size, record->contents}) == 0) {
      ++FilesConverted;
      BytesConverted += static_cast<uint32_t>(record->size);
    } else {
      ++FilesLeftOut;
    }
    ++FileNumber;
  }
  // The output is complete; the copy one file back has served.
  drop_kept();
}

void reset_generator_for_test() {
  FilesConverted = 0;
  BytesConverted = 0;
  FilesLeftOut = 0;
  OutputPrefix.clear();
  ArrayName.clear();
  FileTabText.clear();
  OutputStarted = false;
  drop_kept();
  State.hint = TableHint{};
  State.stamp = platform::FileStamp{};
  State.count = 0;
  State.count_digits_at = 0;
  State.table.clear();
  State.target.clear();
  State.linear = true;
  State.array_names.clear();
  State.web_names.clear();
  std::lock_guard<std::mutex> hold(Temporary.lock);
  Temporary.path.clear();
  Temporary.kept.clear();
  Temporary.ending = false;
}

// Writes the benchmark's workloads into a folder, the same bytes on every run
// (a fixed seed):
//   1/  one binary file of 16 MiB
//   2/  one text file of 16 MiB (HTML-like lines, blanks, quotes, backslashes)
//   3/  an embedded web UI: about 60 files, about 1.5 MiB, mostly text
//   4/  254 binary files of 64 KiB
//   growth/  256 binary files of 64 KiB, with lists "files50", "files64", "files100",
//            "files200" and "files256" of the first 50, 64, 100, 200, 256
//   site/    a real-sized site: 200 files, three in four text, one in four
//            images, about 3 MiB
//   small/nN/  N binary files of 1 KiB each, for N = 1, 64, 256, 1000, 4000
//            and 16000 (the same first N files in each), given to wpack as
//            a folder
// Each folder but small's gets a file "files" with the comma-separated list
// of its files.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

uint64_t state = 0x9E3779B97F4A7C15ull;  // the fixed seed

uint64_t next() {  // xorshift64*
  state ^= state >> 12;
  state ^= state << 25;
  state ^= state >> 27;
  return state * 0x2545F4914F6CDD1Dull;
}

std::string binary(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; i += 8) {
    uint64_t v = next();
    for (size_t j = 0; j < 8 && i + j < size; ++j) bytes[i + j] = static_cast<char>(v >> (8 * j));
  }
  return bytes;
}

const char* const kWords[] = {"<div", "class=\"row\">", "<span>", "value", "</span>", "\\n",
                              "<a href=\"/cgi/status.cgi?id=1\">", "Status", "</a>", "</div>",
                              "function", "update(x)", "{", "return", "x;", "}", "C:\\\\web\\\\",
                              "'quoted'", "color:", "#204060;", "<td>", "</td>", "=", "42"};

std::string text(size_t size) {
  std::string out;
  out.reserve(size + 256);
  while (out.size() < size) {
    size_t length = 10 + next() % 160;  // lines of varied length
    std::string line(next() % 8, ' ');  // indentation
    while (line.size() < length) {
      line += kWords[next() % (sizeof kWords / sizeof *kWords)];
      line += ' ';
    }
    out += line;
    out += (next() % 4 == 0) ? "\r\n" : "\n";
  }
  out.resize(size);
  return out;
}

void write(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void workload(const std::filesystem::path& dir, const std::vector<std::pair<std::string, std::string>>& files) {
  std::filesystem::create_directories(dir);
  std::string list;
  for (const auto& [name, bytes] : files) {
    write(dir / name, bytes);
    list += (list.empty() ? "" : ",") + name;
  }
  write(dir / "files", list);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_workloads FOLDER\n");
    return 2;
  }
  std::filesystem::path root = argv[1];
  workload(root / "1", {{"data.bin", binary(16 << 20)}});
  workload(root / "2", {{"page.htm", text(16 << 20)}});

  std::vector<std::pair<std::string, std::string>> ui;
  const char* const kText[] = {"htm", "css", "js", "xml", "cgi"};
  for (int i = 0; i < 44; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "ui%02d.%s", i, kText[i % 5]);
    ui.push_back({name, text(8000 + next() % 40000)});
  }
  for (int i = 0; i < 16; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "img%02d.%s", i, i % 2 ? "gif" : "png");
    ui.push_back({name, binary(2000 + next() % 30000)});
  }
  workload(root / "3", ui);

  std::vector<std::pair<std::string, std::string>> many;
  for (int i = 0; i < 254; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%03d.bin", i);
    many.push_back({name, binary(64 << 10)});
  }
  workload(root / "4", many);

  std::vector<std::pair<std::string, std::string>> growth;
  for (int i = 0; i < 256; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "g%03d.bin", i);
    growth.push_back({name, binary(64 << 10)});
  }
  workload(root / "growth", growth);
  for (int count : {50, 64, 100, 200, 256}) {
    std::string list;
    for (int i = 0; i < count; ++i) list += (i ? "," : "") + growth[i].first;
    write(root / "growth" / ("files" + std::to_string(count)), list);
  }

  std::vector<std::pair<std::string, std::string>> site;
  const char* const kSiteText[] = {"html", "css", "js", "xml", "htm", "js"};
  for (int i = 0; i < 200; ++i) {
    char name[32];
    if (i % 4 == 3) {
      std::snprintf(name, sizeof name, "s%03d.%s", i, i % 8 == 3 ? "png" : "gif");
      site.push_back({name, binary(1000 + next() % 30000)});
    } else {
      std::snprintf(name, sizeof name, "s%03d.%s", i, kSiteText[i % 6]);
      site.push_back({name, text(500 + next() % 20000)});
    }
  }
  workload(root / "site", site);

  std::vector<std::string> small;
  for (int i = 0; i < 16000; ++i) small.push_back(binary(1024));
  for (int count : {1, 64, 256, 1000, 4000, 16000}) {
    std::filesystem::path dir = root / "small" / ("n" + std::to_string(count));
    std::filesystem::create_directories(dir);
    for (int i = 0; i < count; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "s%05d.bin", i);
      write(dir / name, small[static_cast<size_t>(i)]);
    }
  }
  return 0;
}

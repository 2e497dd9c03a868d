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
//   ui/site/ a bundled UI as an npm package ships one: 296 files in folders,
//            pages, minified module chunks that import each other, style
//            sheets naming fonts and images, a manifest (for the check)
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

// Minified module code: names, operators, strings, templates, regular
// expressions and comments, with an import of another chunk now and then.
std::string chunk_code(size_t size, int chunks) {
  static const char* const kPieces[] = {
      "function(e,t){", "return ", "const n=", "let r=", "e.map(t=>t.id)", ";", "}", "(", ")",
      "\"use strict\";", "'a string with ./no.js'", "`tpl ${e}!`", "/[a-z]+\\d/g.test(e)", "n/2",
      "/*! comment ./no.js */", "if(e)", "else ", "x.import(\"./no.js\")", "{key:\"value\"}", "e?t:n",
      "document.querySelector(\"#app\")", "new Map", "=>", "&&", "||", "[0]", ".length"};
  std::string out;
  while (out.size() < size) {
    if (next() % 40 == 0) {
      char import[64];
      std::snprintf(import, sizeof import, "import{a as b%u}from\"./chunk-%03u.js\";",
                    static_cast<unsigned>(next() % 100), static_cast<unsigned>(next() % chunks));
      out += import;
    } else if (next() % 200 == 0) {
      char import[64];
      std::snprintf(import, sizeof import, "import(\"./chunk-%03u.js\")", static_cast<unsigned>(next() % chunks));
      out += import;
    } else {
      out += kPieces[next() % (sizeof kPieces / sizeof *kPieces)];
    }
  }
  return out;
}

void write_at(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  write(path, bytes);
}

// 4 pages, 180 chunks, 30 style sheets, 50 fonts, 31 images, a manifest.
void bundled_ui(const std::filesystem::path& dir) {
  const int kChunks = 180;
  char name[64];
  for (int p = 0; p < 4; ++p) {
    std::string page = "<!DOCTYPE html>\n<html><head><meta charset=utf-8>\n"
                       "<link rel=manifest href=/site.webmanifest>\n<link rel=icon href=/img/icon-000.svg>\n";
    for (int c = 0; c < 8; ++c) {
      std::snprintf(name, sizeof name, "<link rel=stylesheet href=\"/assets/style-%03d.css\">\n", (p * 8 + c) % 30);
      page += name;
    }
    for (int c = 0; c < 20; ++c) {
      std::snprintf(name, sizeof name, "<link rel=modulepreload href=\"/assets/chunk-%03d.js\">\n", (p * 20 + c) % kChunks);
      page += name;
    }
    std::snprintf(name, sizeof name, "<script type=module src=\"/assets/chunk-%03d.js\"></script>\n", p);
    page += name;
    page += "</head><body><div id=app></div>\n";
    for (int i = 0; i < 200; ++i) {
      std::snprintf(name, sizeof name, "<p class=\"row\"><img src=\"img/pic-%03d.png\" alt=\"\"> text</p>\n",
                    static_cast<int>(next() % 30));
      page += name;
    }
    page += "</body></html>\n";
    write_at(dir / (p == 0 ? std::string("index.html") : "page" + std::to_string(p) + ".html"), page);
  }
  for (int c = 0; c < kChunks; ++c) {
    std::snprintf(name, sizeof name, "assets/chunk-%03d.js", c);
    write_at(dir / name, chunk_code(2000 + next() % 60000, kChunks));
  }
  for (int c = 0; c < 30; ++c) {
    std::string css;
    while (css.size() < 5000 + next() % 35000) {
      char rule[160];
      std::snprintf(rule, sizeof rule,
                    ".c%u{color:#204060;margin:0 4px}/* url(no.png) */\n"
                    "@font-face{font-family:f;src:url(../fonts/font-%03u.woff2) format(\"woff2\")}\n",
                    static_cast<unsigned>(next() % 1000), static_cast<unsigned>(next() % 50));
      css += rule;
      if (next() % 8 == 0) {
        std::snprintf(rule, sizeof rule, ".b%u{background:url(\"../img/pic-%03u.png\")}\n",
                      static_cast<unsigned>(next() % 1000), static_cast<unsigned>(next() % 30));
        css += rule;
      }
    }
    std::snprintf(name, sizeof name, "assets/style-%03d.css", c);
    write_at(dir / name, css);
  }
  for (int f = 0; f < 50; ++f) {
    std::snprintf(name, sizeof name, "fonts/font-%03d.woff2", f);
    write_at(dir / name, binary(10000 + next() % 40000));
  }
  for (int i = 0; i < 30; ++i) {
    std::snprintf(name, sizeof name, "img/pic-%03d.png", i);
    write_at(dir / name, binary(1000 + next() % 20000));
  }
  write_at(dir / "img/icon-000.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect width=\"16\" height=\"16\"/></svg>\n");
  write_at(dir / "site.webmanifest",
           "{\"name\":\"UI\",\"start_url\":\"/\",\"icons\":[{\"src\":\"/img/icon-000.svg\",\"sizes\":\"any\"}]}\n");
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
  bundled_ui(root / "ui" / "site");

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

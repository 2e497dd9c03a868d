// End-to-end: the generated file depends only on the command and the bytes of
// the files. One site, copied into two folders whose files carry different
// modification times and were created in opposite orders, converted under
// different time zones and locales, gives the same C file byte for byte; the
// listings differ only in the date and time of their page headers.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::mask_date_times;
using testing_support::read_file;
using testing_support::run_wpack;
using testing_support::RunResult;
using testing_support::ScopedTempDir;
using testing_support::set_environment;
using testing_support::write_file;

// Sets TZ and LC_ALL while it lives, for wpack runs the test starts.
class Environment {
 public:
  Environment(const std::string& tz, const std::string& lc_all)
      : tz_(saved("TZ")), lc_all_(saved("LC_ALL")) {
    set_environment("TZ", tz);
    set_environment("LC_ALL", lc_all);
  }
  ~Environment() {
    set_environment("TZ", tz_);
    set_environment("LC_ALL", lc_all_);
  }
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

 private:
  static std::string saved(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
  }
  std::string tz_, lc_all_;
};

TEST(IdenticalOutput, SameSiteGivesTheSameFileWhateverTimesZonesAndLocales) {
  std::string bytes256;
  for (int b = 0; b < 256; ++b) bytes256 += static_cast<char>(b);
  struct File {
    const char* path;
    std::string bytes;
  };
  const std::vector<File> files = {
      {"index.html", "<html>\n<b>\"Hi\"</b> a\\b ?\?= 1.5\r\n</html>\n"},
      {"css/app.css", "body { font: 12px/1.5 \"Inter\"; }\n"},
      {"js/app.js", "var price = 1.25; // 3,5 in another locale\nif (a ?? b) {}\n"},
      {"js/lazy/chunk.js", ""},
      {"img/logo.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>"},
      {"img/photo.jpg", bytes256},
      {"fonts/empty.woff2", ""},
  };
  struct Copy {
    const char* folder;
    const char* tz;
    const char* lc_all;
    int years_ago;  // the modification time of its first file
    bool reverse;   // created in the opposite order
  };
  // A POSIX zone string needs no time zone database and is far from UTC;
  // C.UTF-8 is the one other locale every Debian system has.
  const Copy copies[] = {{"one", "UTC0", "C", 20, false},
                         {"two", "XYZ-13:45", "C.UTF-8", 0, true}};

  ScopedTempDir dir;
  std::vector<std::string> outputs, listings;
  for (const Copy& copy : copies) {
    const std::string site = dir.file(std::string(copy.folder) + "/site/");
    auto when = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * copy.years_ago);
    for (size_t i = 0; i < files.size(); ++i) {
      const File& f = files[copy.reverse ? files.size() - 1 - i : i];
      write_file(site + f.path, f.bytes);
      fs::last_write_time(fs::u8path(site + f.path), when - std::chrono::hours(7 * i));
    }
    Environment environment(copy.tz, copy.lc_all);
    RunResult r = run_wpack({"site", "TO", "web.c"}, dir.file(copy.folder));
    ASSERT_EQ(r.exit_code, 0) << copy.folder << "\n" << r.out << r.err;
    outputs.push_back(read_file(dir.file(std::string(copy.folder) + "/web.c")));
    listings.push_back(read_file(dir.file(std::string(copy.folder) + "/web.WPL")));
  }
  EXPECT_EQ(outputs[0], outputs[1]);
  EXPECT_NE(outputs[0].find("\"js/lazy/chunk.js\""), std::string::npos) << outputs[0];

  // Each page header has a date; with the dates masked, nothing else differs.
  for (const std::string& listing : listings)
    EXPECT_NE(mask_date_times(listing, "DATE"), listing) << listing;
  EXPECT_EQ(mask_date_times(listings[0], "DATE"), mask_date_times(listings[1], "DATE"));
}

}  // namespace

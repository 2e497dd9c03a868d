/*
 * Checks how references resolve, how names are looked up in the device's table and how globs
 * match, each against fixed expectations. The first two tests build a base with page_base or
 * resolve_base, pass it with a reference to resolve, and compare the outcome as one string made by
 * a helper. The last two call NameTable and glob_matches directly. The tests share no state, so
 * their order does not matter.
 */
#include "check/resolver.h"

#include <string>

#include <gtest/gtest.h>

namespace {

// "device NAME", "outside URL" or "skipped".
std::string resolved(const std::string& ref, const BaseUrl& base) {
  // Kind and payload are joined in one string, so a single comparison checks both. An empty name
  // leaves a trailing blank: "/" is expected as "device ".
  Resolved r = resolve(ref, base);
  switch (r.kind) {
    case Resolved::Device: return "device " + r.name;
    case Resolved::Outside: return "outside " + r.url;
    default: return "skipped";
  }
}

TEST(Resolver, ResolvesAsABrowserAgainstThePage) {
  const struct {
    const char* page;
    const char* ref;
    const char* expected;
  } cases[] = {
      {"index.html", "css/app.css", "device css/app.css"},
      {"docs/guide/a.html", "b.html", "device docs/guide/b.html"},
      {"docs/guide/a.html", "./img/x.png", "device docs/guide/img/x.png"},
      {"docs/guide/a.html", "../x.css", "device docs/x.css"},
      {"docs/a.html", "../../../x.css", "device x.css"},  // never above the root
      {"docs/a.html", "/x.css", "device x.css"},
      {"docs/a.html", "a/./b/../c.js", "device docs/a/c.js"},
      {"docs/a.html", "%2e%2E/x.js", "device x.js"},
      {"a.html", "x.js?v=3#top", "device x.js"},
      {"a.html", "?page=2", "device a.html"},
      {"a.html", "sp%20ace.txt", "device sp ace.txt"},
      {"a.html", "img%2Flogo.png", "device img/logo.png"},
      {"a.html", "100%.png", "device 100%.png"},
      {"a.html", "  x.js\t", "device x.js"},
      {"a.html", "sub\\x.js", "device sub/x.js"},
      {"docs/a.html", "/", "device "},
      {"docs/a.html", ".", "device docs/"},
      {"docs/a.html", "sub/", "device docs/sub/"},
      {"a.html", "https://cdn.x/lib.js", "outside https://cdn.x/lib.js"},
      {"a.html", "HTTP://cdn.x/lib.js", "outside HTTP://cdn.x/lib.js"},
      {"a.html", "//cdn.x/lib.js", "outside //cdn.x/lib.js"},
      {"a.html", "", "skipped"},
      {"a.html", "#top", "skipped"},
      {"a.html", "data:image/png;base64,AAAA", "skipped"},
      {"a.html", "javascript:void(0)", "skipped"},
      {"a.html", "mailto:a@b.c", "skipped"},
      {"a.html", "blob:x", "skipped"},
  };
  for (const auto& c : cases) {
    // EXPECT_EQ lets the loop go on after a mismatch, and the streamed page and reference tell
    // which row failed.
    EXPECT_EQ(resolved(c.ref, page_base(c.page)), c.expected) << c.page << " " << c.ref;
  }
}

TEST(Resolver, BaseHrefChangesTheLaterOnes) {
  BaseUrl page = page_base("docs/a.html");
  EXPECT_EQ(resolved("x.js", resolve_base("/app/", page)), "device app/x.js");
  EXPECT_EQ(resolved("x.js", resolve_base("../", page)), "device x.js");
  // The query and the last segment of the base drop out, so "docs/sub/page.html?q" leaves
  // "docs/sub/" for x.js to join.
  EXPECT_EQ(resolved("x.js", resolve_base("sub/page.html?q", page)), "device docs/sub/x.js");
  // A leading "/" replaces the base's whole path but keeps its host, so "/v2/" is lost.
  EXPECT_EQ(resolved("/x.js", resolve_base("https://cdn.x/v2/", page)), "outside https://cdn.x/x.js");
  // An outside URL keeps its query, while a device name loses it: "x.js?v=3#top" gave "x.js"
  // above.
  EXPECT_EQ(resolved("x.js?a", resolve_base("https://cdn.x/v2/", page)), "outside https://cdn.x/v2/x.js?a");
  EXPECT_EQ(resolved("x.js", resolve_base("https://cdn.x", page)), "outside https://cdn.x/x.js");
  // A base without a scheme gets "https:", unlike a "//" reference resolved on a device page,
  // which is reported as written.
  EXPECT_EQ(resolved("x.js", resolve_base("//cdn.x/v2/", page)), "outside https://cdn.x/v2/x.js");
  EXPECT_EQ(resolved("x.js", resolve_base("data:text/html,", page)), "device docs/x.js");
  EXPECT_EQ(resolved("https://y.z/a", resolve_base("/app/", page)), "outside https://y.z/a");
}

TEST(Resolver, TableFindsAsTheDeviceAndHints) {
  const std::string long_name = "assets/index-0123456789abcdef.js";  // 32 characters
  // The cut at 29 drops exactly ".js". The table holds views, so this string is declared before it
  // and outlives it.
  const std::string cut = long_name.substr(0, 29);
  NameTable table({"index.htm", "app.css", "app.css", cut, "img/Logo.PNG"});
  EXPECT_EQ(table.find("app.css"), 1);  // the first of two equal names
  EXPECT_EQ(table.find(""), 0);         // "/" is index.html, else index.htm
  // The lookup is exact about letter case: "img/Logo.PNG" does not answer here and only shows up
  // in the hint.
  EXPECT_EQ(table.find("img/logo.png"), -1);
  EXPECT_EQ(table.find("sub/"), -1);
  EXPECT_EQ(table.hint(long_name), " (the table has \"" + cut + "\", cut at 29 characters)");
  EXPECT_EQ(table.hint("img/logo.png"), " (the table has \"img/Logo.PNG\", in another letter case)");
  EXPECT_EQ(table.hint("nothing.js"), "");
  EXPECT_EQ(NameTable({"index.html", "index.htm"}).find(""), 0);
  // Without an index file the empty name reaches no row, rather than the first one.
  EXPECT_EQ(NameTable({"a.html"}).find(""), -1);
}

TEST(Resolver, GlobsOfDynamicNames) {
  const struct {
    const char* glob;
    const char* name;
    bool matches;
  } cases[] = {
      {"api/*", "api/status", true},       {"api/*", "api/a/b", false},
      {"api/**", "api/a/b", true},         {"/api/**", "api/a", true},
      {"*.cgi", "set.cgi", true},          {"*.cgi", "cgi/set.cgi", false},
      {"**/*.cgi", "a/b/set.cgi", true},   {"**/x*", "a/x/b/x1", true},
      {"cgi-bin/set", "cgi-bin/set", true}, {"cgi-bin/set", "cgi-bin/sets", false},
      {"**", "", true},                    {"a*b*c", "aXbYc", true}, {"a*b*c", "aXbY", false},
  };
  for (const auto& c : cases) EXPECT_EQ(glob_matches(c.glob, c.name), c.matches) << c.glob << " " << c.name;
}

}  // namespace

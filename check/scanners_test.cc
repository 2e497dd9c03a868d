// The scanners on tables of cases: each reference form that must be found,
// and the look-alikes that must not be.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "check/references.h"

namespace {

using Scanner = void (*)(std::string_view, size_t, References*);

// "load x", "link x", "base x"; " [integrity]" when the reference has one.
std::vector<std::string> found(Scanner scanner, const std::string& text) {
  References refs;
  scanner(text, 0, &refs);
  std::vector<std::string> out;
  for (const Reference& ref : refs) {
    const char* kind = ref.kind == Reference::Load ? "load " : ref.kind == Reference::Link ? "link " : "base ";
    out.push_back(kind + ref.value + (ref.integrity.empty() ? "" : " [" + ref.integrity + "]"));
  }
  return out;
}

struct Case {
  std::string text;
  std::vector<std::string> refs;
};

void run_cases(Scanner scanner, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(found(scanner, c.text), c.refs);
  }
}

TEST(HtmlScanner, FindsEveryFormAndNoLookAlike) {
  run_cases(scan_html, {
      // Attributes with double, single and no quotes, and spaces around "=".
      {"<img src=\"a.png\"><img src='b.png'><img src=c.png><img src = d.png>",
       {"load a.png", "load b.png", "load c.png", "load d.png"}},
      {"<script src=app.js integrity=\"sha384-xyz\" crossorigin></script>",
       {"load app.js [sha384-xyz]"}},
      {"<link rel=stylesheet href=a.css integrity=sha256-q><link rel=\"preload icon\" href=b.png>",
       {"load a.css [sha256-q]", "load b.png"}},
      {"<link rel=canonical href=https://x.org/><link rel=preconnect href=//fonts.x>",
       {"link https://x.org/", "link //fonts.x"}},
      {"<a href=about.html>x</a><area href=map.html><form action=/cgi/set></form>",
       {"link about.html", "link map.html", "link /cgi/set"}},
      {"<img srcset=\"a.png 1x, b.png 2x,c.png\"><source imagesrcset='d.png 100w, e,f.png 2x'>",
       {"load a.png", "load b.png", "load c.png", "load d.png", "load e,f.png"}},
      {"<video poster=p.jpg src=v.mp4></video><object data=o.svg></object><embed src=e.swf>",
       {"load p.jpg", "load v.mp4", "load o.svg", "load e.swf"}},
      {"<meta http-equiv=refresh content=\"5; url='next.html'\"><meta http-equiv=Refresh content=0;URL=x.htm>",
       {"link next.html", "link x.htm"}},
      {"<meta name=description content=\"a; url=no.html\">", {}},
      {"<base href=\"/app/\"><img src=a.png>", {"base /app/", "load a.png"}},
      // Character references in values.
      {"<img src=\"a&amp;b.png\"><img src=\"&#x2F;c.png\"><img src='d&#47;e.png'><img src=\"&nope;.png\">",
       {"load a&b.png", "load /c.png", "load d/e.png", "load &nope;.png"}},
      // CSS in a style attribute and a <style> element; JS in a module script.
      {"<div style=\"background: url(bg.png)\"></div><style>@import 'x.css';</style>",
       {"load bg.png", "load x.css"}},
      {"<script type=module>import \"./m.js\"; // import './no.js'\n</script>", {"load ./m.js"}},
      // A classic inline script is not read; its text never counts as HTML.
      {"<script>import('./no.js'); document.write('<img src=no.png>')</script><img src=yes.png>",
       {"load yes.png"}},
      {"<style>/* <img src=no.png> */ p { background: url(\"p.png\") }</style>", {"load p.png"}},
      // Nothing inside comments, declarations, end tags, or outside any tag.
      {"<!-- <img src=no.png> --><!DOCTYPE html><p>src=no.png href=\"x\"</p></a href=no.html>", {}},
      {"<!--><img src=a.png><!---><img src=b.png><!-- x --!><img src=c.png><!-- <!-- -- --><img src=d.png>",
       {"load a.png", "load b.png", "load c.png", "load d.png"}},
      {"<textarea><img src=no.png></textarea><title><a href=no.html></title>", {}},
      // The first of two attributes of one name counts; names in any case.
      {"<IMG SRC=a.png src=b.png><a HREF=c.html>", {"load a.png", "link c.html"}},
      {"<img src>< img src=no.png><img alt=\"src=no.png\">", {}},
      // Inline SVG in a page.
      {"<svg><use href=\"icons.svg#i\"/><use xlink:href=\"#local\"/></svg>",
       {"load icons.svg#i", "load #local"}},
  });
}

TEST(SvgScanner, FindsHrefsAndStylesOnly) {
  run_cases(scan_svg, {
      {"<?xml version=\"1.0\"?><svg><image href=\"a.png\"/><use xlink:href='s.svg#x'/></svg>",
       {"load a.png", "load s.svg#x"}},
      {"<svg><a xlink:href=\"page.html\"><text>x</text></a></svg>", {"link page.html"}},
      {"<svg><style><![CDATA[ .a { fill: url(g.svg#g) } ]]></style><rect/></svg>", {"load g.svg#g"}},
      {"<svg><style/><image href=\"after.png\"/></svg>", {"load after.png"}},
      // src and style attributes are HTML's, not SVG's.
      {"<svg><image src=no.png style=\"fill:url(no.svg)\"/><!-- <image href=no.png/> --></svg>", {}},
  });
}

TEST(CssScanner, FindsEveryFormAndNoLookAlike) {
  run_cases(scan_css, {
      {"a{background:url(a.png)} b{background:URL( 'b.png' )} c{background:url( \"c.png\" )}",
       {"load a.png", "load b.png", "load c.png"}},
      {"@import \"x.css\"; @import url(y.css) screen; @IMPORT 'z.css';",
       {"load x.css", "load y.css", "load z.css"}},
      {"a{background-image:image-set(\"a.png\" 1x, url(b.png) 2x, 'c.avif' type(\"image/avif\"))}",
       {"load a.png", "load b.png", "load c.avif"}},
      {"a{background:-webkit-image-set('w.png' 1x)}", {"load w.png"}},
      {"@font-face{src:url(f.woff2) format(\"woff2\"),url(f.woff) format('woff')}",
       {"load f.woff2", "load f.woff"}},
      // Escapes in strings and in url().
      {"a{background:url(a\\20 b.png)} b{background:url(\"c\\\"d.png\")} e{background:url(\\66.png)}",
       {"load a b.png", "load c\"d.png", "load f.png"}},
      // Comments and strings that merely hold the text.
      {"/* url(no.png) @import 'no.css'; */ a{content:\"url(no.png)\"} b{font-family:'x'}", {}},
      {"a{grid-area: url} b:after{content:'@import \"no.css\"'}", {}},
  });
}

TEST(JsScanner, FindsModuleSpecifiersAndNothingElse) {
  run_cases(scan_js, {
      {"import a from \"./a.js\"; import {b, c as d} from '../b.js'; import * as e from \"/e.js\";",
       {"load ./a.js", "load ../b.js", "load /e.js"}},
      {"import './side.js'; export {x} from \"./x.js\"; export * from './all.js';",
       {"load ./side.js", "load ./x.js", "load ./all.js"}},
      {"const m = await import(\"./lazy.js\"); import(`./tpl.js`);", {"load ./lazy.js", "load ./tpl.js"}},
      {"new URL('./w.wasm', import.meta.url); new URL(\"../img.png\",import.meta.url).href",
       {"load ./w.wasm", "load ../img.png"}},
      // Minified, without spaces.
      {"import{a as b}from\"./min.js\";export{c}from\"./c.js\"", {"load ./min.js", "load ./c.js"}},
      // Bare specifiers and other schemes are no file of the site.
      {"import vue from 'vue'; import x from \"https://cdn.x/x.js\"; import('@scope/p');", {}},
      // Look-alikes: comments, strings, templates with ${}, regular expressions.
      {"// import './no.js'\n/* import(\"./no.js\") */ const s = \"import './no.js'\";", {}},
      {"const t = `${import.meta.url} from './no.js'`; const u = `./${name}.js`;", {}},
      {"const r = /import \"\\.\\/no.js\"/; const q = a / 2 / b; f(\"./no.js\");", {}},
      {"x = /[/]import('.\\/no.js')/g; y = obj.import('./no.js'); z = {from: './no.js'};", {}},
      {"let from = './no.js'; const s = 'a' + \"./no.js\"; new URL('./no.png', base);", {}},
      // Code inside a template's ${} is code.
      {"const t = `${(await import('./in.js')).x}`;", {"load ./in.js"}},
      // A division after a closing parenthesis, then a real import.
      {"a = (b) / 2; c = d / e; import('./after.js')", {"load ./after.js"}},
  });
}

TEST(ManifestScanner, FindsIconsScreenshotsAndStartUrl) {
  run_cases(scan_manifest, {
      {"{\"name\":\"x\",\"start_url\":\"./\",\"icons\":[{\"src\":\"i-192.png\",\"sizes\":\"192x192\"},"
       "{\"sizes\":\"512x512\",\"src\":\"i\\u002D512.png\"}],\"screenshots\":[{\"src\":\"s.png\"}]}",
       {"link ./", "load i-192.png", "load i-512.png", "load s.png"}},
      // Only at the top: a nested "icons" or "src" is not the manifest's.
      {"{\"shortcuts\":[{\"url\":\"/a\",\"icons\":[{\"src\":\"no.png\"}]}],\"src\":\"no.png\"}", {}},
      {"\xEF\xBB\xBF{ \"icons\" : [ { \"src\" : \"bom.png\" } ] }", {"load bom.png"}},
      // Broken JSON: what came before the fault stays.
      {"{\"icons\":[{\"src\":\"a.png\"},{\"src\" \"b.png\"}]}", {"load a.png"}},
      {"[{\"src\":\"no.png\"}]", {}},
  });
}

// Offsets are those of the value's first byte (or of its opening quote) in
// the scanned text, also inside a <style>, a style attribute and a module
// script.
TEST(Scanners, OffsetsPointAtTheValue) {
  const std::string page =
      "<img src=\"a.png\">\n<p style=\"x: url(b.png)\">\n<style>p{background:url(c.png)}</style>\n"
      "<script type=module>import './d.js'</script>";
  References refs;
  scan_html(page, 100, &refs);
  ASSERT_EQ(refs.size(), 4u);
  for (const Reference& ref : refs) {
    size_t at = ref.offset - 100;
    if (page[at] == '\'' || page[at] == '"') ++at;
    EXPECT_EQ(page.compare(at, ref.value.size(), ref.value), 0) << ref.value;
  }
  refs.clear();
  scan_js("import x from\n  './y.js'", 0, &refs);
  ASSERT_EQ(refs.size(), 1u);
  EXPECT_EQ(refs[0].offset, 16u);  // the opening quote
}

}  // namespace

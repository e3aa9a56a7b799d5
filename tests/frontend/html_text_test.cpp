// Conversions between plain description texts, HTML and what a plain text view shows.
#include "frontend/html_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/memory.h"

namespace {

// The style block that PlainTextToHtml puts before every result, the empty text included.
const std::string kStyle = "<style>body{font-family:\"Arial\";font-size:12;}</style>";

// PlainTextToHtml in a heap buffer of exactly the promised size, so a sanitizer sees overruns.
std::string ToHtml(const std::string& text) {
  // A space can become "&nbsp;", six characters, so six per input character plus 256 for the style
  // block is the size the worst-case test fills.
  size_t size = 6 * text.size() + 256;
  char* buffer = static_cast<char*>(MemAlloc(size));
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  PlainTextToHtml(buffer);
  std::string html = buffer;
  MemFree(buffer);
  return html;
}

// Takes a MemAlloc result, frees it, and turns null into "<null>" so that a null fails the
// comparison instead of crashing it.
std::string Owned(char* text) {
  std::string result = text != nullptr ? text : "<null>";
  MemFree(text);
  return result;
}

// In the long cases "</" plus 17 x's puts '>' at index 19 and passes, while 18 x's puts it at
// index 20 and fails. A lone '<' or an unclosed tag is never enough.
TEST(LooksLikeHtml, NeedsAClosingTagEndedWithin19Characters) {
  const std::pair<std::string, bool> cases[] = {
      {"a </b> c", true},
      {"a < b", false},
      {"no tags", false},
      {"<b>open only", false},
      {"</" + std::string(17, 'x') + ">", true},   // '>' 19 after the '<'
      {"</" + std::string(18, 'x') + ">", false},  // 20 after
      {"</", false},
      {"x</", false},
      {"</> later", true},
  };
  for (const auto& c : cases) EXPECT_EQ(LooksLikeHtml(c.first.c_str()), c.second) << c.first;
}

// Within a run, the first line end stays and each further "\r\n" becomes "<br>", so four line ends
// give three. Within a run of spaces, the first stays a space and the rest become "&nbsp;".
TEST(PlainTextToHtml, KeepsLineBreaksAndSpaceRuns) {
  const std::pair<std::string, std::string> cases[] = {
      {"Line one\r\nLine two", "Line one\r\nLine two"},
      {"Line one\r\n\r\nLine two", "Line one<br>Line two"},
      {"a\r\n\r\n\r\n\r\nb", "a<br><br><br>b"},
      {"a   b", "a &nbsp;&nbsp;b"},
      {" x", " x"},
      {"\n\n", "\n\n"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ToHtml(c.first), kStyle + c.second) << c.first;
}

// 5000 spaces give one space and 4999 "&nbsp;", the largest growth per character the buffer size
// allows.
TEST(PlainTextToHtml, FitsTheWorstCaseInTheBuffer) {
  std::string spaces(5000, ' ');
  std::string html = ToHtml(spaces);
  std::string expected = kStyle + " ";
  for (int i = 1; i < 5000; i++) expected += "&nbsp;";
  EXPECT_EQ(html, expected);
}

// In HTML, raw line ends and space runs collapse to one space, <br> gives a line break and </p> a
// blank line. "&nbsp;" and unknown entities with names up to 18 characters are dropped, while a
// 19-character one stays. A style block is removed even when it is never closed, and text stops at
// a '<' that starts no tag.
TEST(HtmlToPlainText, ShowsWhatATextViewCan) {
  const std::pair<std::string, std::string> cases[] = {
      {"<b>Hi</b><br>there", "Hi\r\nthere"},
      {"<p>A&nbsp;B</p>C", "AB\r\n\r\nC"},
      {"<P>a</P>b<BR>c", "a\r\n\r\nb\r\nc"},
      {"a\r\nb</b>", "a b"},
      {"\r\nx</b>", " x"},
      {"a  \r\n  b</i>", "a b"},
      {"x<style>p{color:red}</style>y</i>", "xy"},
      {"x<STYLE>never closed</i>", "x"},
      {"<i>a & b</i>", "a & b"},
      {"<i>a &" + std::string(18, 'x') + ";b</i>", "a b"},
      {"<i>a &" + std::string(19, 'x') + ";b</i>", "a &" + std::string(19, 'x') + ";b"},
      {"a<b", "a"},
      {"1 < 2 and 3 > 2</i>", "1 < 2 and 3 > 2"},
      // Not HTML: line ends and entities stay, spaces still collapse.
      {"a\r\nb &amp; c", "a\r\nb &amp; c"},
      {"a   b", "a b"},
  };
  for (const auto& c : cases) EXPECT_EQ(Owned(HtmlToPlainText(c.first.c_str())), c.second) << c.first;
}

// A plain text goes through the HTML conversion first. A lone line end therefore ends up as a
// space, while a blank line becomes one line break.
TEST(HtmlFallbackText, ConvertsPlainTextsFirst) {
  const std::pair<std::string, std::string> cases[] = {
      {"a\r\nb", "a b"},
      {"a\r\n\r\nb", "a\r\nb"},
      {"<b>Hi</b><br>there", "Hi\r\nthere"},
      {"A&nbsp;B", "AB"},
      {"a   b", "a b"},
      {"a < b", "a < b"},
  };
  for (const auto& c : cases) EXPECT_EQ(Owned(HtmlFallbackText(c.first.c_str())), c.second) << c.first;
}

}  // namespace

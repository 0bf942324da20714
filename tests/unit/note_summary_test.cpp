// The pieces of a note summary: the numbered transcript, the citation markers, the strict reading
// of the model's reply, the prompt's focus suffix and the sanitising of the body.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chat/note_html.hpp"
#include "chat/note_summary.hpp"

namespace vrix::chat {
namespace {

// A line feed ends a line and takes a carriage return directly before it along. Empty lines keep
// their number, so "a\n\n\nb" gives four lines, 0 to 3, and the numbers still match positions in
// the transcript. A newline at the very end opens no further line, and an empty transcript has
// none.
TEST(NoteSummary, TranscriptLinesAreNumberedFromZero) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"a\r\nb\n", {"[0] a", "[1] b"}},
      {"a\n\n\nb", {"[0] a", "[1] ", "[2] ", "[3] b"}},
      {"one", {"[0] one"}},
      {"a\rb\n", {"[0] a\rb"}},  // a carriage return alone ends no line
      {"", {}},
  };
  for (const auto& [transcript, lines] : cases) EXPECT_EQ(numbered_transcript_lines(transcript), lines) << transcript;
}

// Every accepted marker comes out in one form, with an explicit closing tag, a plain decimal
// number and no other attribute: "+1" and "01" both become "1". Anything else goes without leaving
// text behind, including a stray closing tag and a marker cut off at the end of the content. The
// value 18446744073709551616 is 2^64; it must be dropped, since wrapping to 0 would cite a line
// that exists.
TEST(NoteSummary, CitationMarkersAreNormalisedOrRemoved) {
  const std::pair<const char*, const char*> cases[] = {
      {R"(<p>x<vrix-ref seg="2"/></p>)", R"(<p>x<vrix-ref seg="2"></vrix-ref></p>)"},
      {R"(<p>x<vrix-ref seg="3"/></p>)", "<p>x</p>"},
      {R"(a<vrix-ref seg="+1"/>b<vrix-ref seg="01"/>)", R"(a<vrix-ref seg="1"></vrix-ref>b<vrix-ref seg="1"></vrix-ref>)"},
      {"a<vrix-ref seg=1/>b", "ab"},
      {R"(a<vrix-ref seg="-1"/>b<vrix-ref seg="1x"/>c<vrix-ref seg=""/>d)", "abcd"},
      {R"(a<vrix-ref seg="18446744073709551616"/>b)", "ab"},
      {"a</vrix-ref>b", "ab"},
      {R"(<vrix-ref seg="0"></vrix-ref>)", R"(<vrix-ref seg="0"></vrix-ref>)"},
      {R"(<p>kept</p><vrix-ref seg="1")", "<p>kept</p>"},
      {R"(<vrix-ref data-x="1" seg="1" >)", R"(<vrix-ref seg="1"></vrix-ref>)"},
  };
  // The 3 is an exclusive bound: segment 2 is kept, segment 3 is removed.
  for (const auto& [content, normalised] : cases) EXPECT_EQ(normalize_ref_markers(content, 3), normalised) << content;
}

// Two shapes pass: an object with exactly the two members in either order, or an array of exactly
// two strings in the order title, content. White space around them is accepted, but a code fence
// or trailing text is not. A repeated title is refused rather than letting one of the two win.
TEST(NoteSummary, TheReplyMustBeExactlyTitleAndContent) {
  const std::pair<const char*, bool> cases[] = {
      {R"({"title":"T","content":"<p>C</p>"})", true},
      {R"(["T","<p>C</p>"])", true},
      {R"(  {"content":"C","title":"T"}  )", true},
      {"```json\n{\"title\":\"T\",\"content\":\"C\"}\n```", false},
      {R"({"title":"T","content":"C","extra":1})", false},
      {R"({"title":"T","title":"U","content":"C"})", false},
      {R"({"title":"T"})", false},
      {R"({"title":1,"content":"C"})", false},
      {R"(["T"])", false},
      {R"(["T","C","D"])", false},
      {R"({"title":"T","content":"C"} trailing)", false},
  };
  for (const auto& [text, ok] : cases) {
    auto s = parse_summary(text);
    EXPECT_EQ(s.has_value(), ok) << text;
    if (ok) {
      EXPECT_EQ(s->title, "T") << text;
    }
  }
}

TEST(NoteSummary, AFocusInstructionIsAppendedTrimmed) {
  const std::string plain = note_summary_system_text("");
  // The ideographic space U+3000 counts as white space too, so this focus trims to nothing and no
  // suffix is added.
  EXPECT_EQ(note_summary_system_text(" \u3000\n"), plain);
  EXPECT_EQ(note_summary_system_text("  only the decisions\n"),
            plain + "\nUser preference for focus/detail (must preserve transcript-only grounding; do not invent facts): only the decisions");
  // The prompt has to show the model the self-closing marker, a form that normalize_ref_markers
  // accepts and rewrites.
  EXPECT_NE(plain.find("<vrix-ref seg=\"N\"/>"), std::string::npos);
}

// Tag names are matched in any case and written in lower case, and attributes are dropped apart
// from the marker's seg. A ">" inside a quoted attribute value does not end the tag, so the title
// "a>b" leaves no remnant in the text. A marker with an extra attribute is removed whole, not
// repaired.
TEST(NoteHtml, OnlyTheNoteFormatsTagsSurvive) {
  const std::pair<const char*, const char*> cases[] = {
      {R"(<h2>Topics</h2><p>We <strong>agreed</strong> on <code>v2</code>.<vrix-ref seg="1"></vrix-ref></p><ul><li>a</li></ul><ol><li>b</li></ol>)",
       R"(<h2>Topics</h2><p>We <strong>agreed</strong> on <code>v2</code>.<vrix-ref seg="1"></vrix-ref></p><ul><li>a</li></ul><ol><li>b</li></ol>)"},
      {R"(<p class="x">a</P>)", "<p>a</p>"},
      {R"(<STRONG style='color:red'>a</Strong >)", "<strong>a</strong>"},
      // Tags outside the format go, their text stays; a "<" that starts no tag is text.
      {R"(<h3>Next steps</h3><p>An <em>open</em> point<br>and <B>another</B></p>)", "Next steps<p>An open point and another</p>"},
      {R"(<img src=x onerror=alert(1)>)", ""},
      {"<script>alert(1)</script>", "alert(1)"},
      {R"(<a href="https://x">link</a>)", "link"},
      {"<!-- note -->text", "&lt;!-- note -->text"},
      {"1 < 2 and <p", "1 &lt; 2 and &lt;p"},
      {"a <3 b <- c </ d", "a &lt;3 b &lt;- c &lt;/ d"},
      {R"(<pre>x</pre><vrix-ref seg="1" onclick="x"></vrix-ref>)", "x"},
      {R"(<p title="a>b">x</p>)", "<p>x</p>"},
  };
  for (const auto& [html, safe] : cases) EXPECT_EQ(sanitize_note_html(html), safe) << html;
}

}  // namespace
}  // namespace vrix::chat

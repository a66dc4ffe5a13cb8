// Text placed in the XML and HTML exports: the five characters with a
// meaning in markup and the control characters XML 1.0 forbids.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "report/markup.h"

namespace {

using scdetect::Base64;
using scdetect::EscapedMarkup;

TEST(Markup, EscapesWhatMarkupWouldReadAsItsOwn) {
    struct Case {
        std::string text, xml, html;
    } const cases[] = {
        {"plain name.mp4", "plain name.mp4", "plain name.mp4"},
        {"a&b<c>d", "a&amp;b&lt;c&gt;d", "a&amp;b&lt;c&gt;d"},
        {"\"quoted\" 'single'", "&quot;quoted&quot; 'single'", "&quot;quoted&quot; &#39;single&#39;"},
        {"&amp;", "&amp;amp;", "&amp;amp;"},
        {"tab\tstays", "tab\tstays", "tab\tstays"},
        {std::string("nul\0bell\x07" "esc\x1b", 13), "nul_bell_esc_",
         "nul\xef\xbf\xbd" "bell\xef\xbf\xbd" "esc\xef\xbf\xbd"},
        {"line\nbreak\r", "line_break_", "line\xef\xbf\xbd" "break\xef\xbf\xbd"},
        {"caf\xc3\xa9 \xe2\x80\x94", "caf\xc3\xa9 \xe2\x80\x94", "caf\xc3\xa9 \xe2\x80\x94"},
        {"", "", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(EscapedMarkup(c.text, scdetect::kXmlText), c.xml) << c.text;
        EXPECT_EQ(EscapedMarkup(c.text, scdetect::kHtmlText), c.html) << c.text;
    }
}

TEST(Markup, Base64OfEveryRemainder) {
    // The test vectors of RFC 4648, and bytes with the high bit set.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\xff\x00\xfe", 3), "/wD+"},
    };
    for (const auto &[bytes, text] : cases) EXPECT_EQ(Base64(bytes), text) << bytes;
}

}  // namespace

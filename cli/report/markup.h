// Text made safe to place in the documents the tool writes: inside XML or
// HTML elements and quoted attributes, or as base64.
#pragma once

#include <string>

namespace scdetect {

struct MarkupRules {
    bool escape_apostrophe;         // for attributes that may be single-quoted
    const char *control_character;  // what stands for a control character other than a tab
};

inline constexpr MarkupRules kXmlText{false, "_"};
inline constexpr MarkupRules kHtmlText{true, "\xef\xbf\xbd"};  // U+FFFD

std::string EscapedMarkup(const std::string &text, const MarkupRules &rules);

// `bytes` in base64 (RFC 4648), padded with '='.
std::string Base64(const std::string &bytes);

}  // namespace scdetect

#include "report/markup.h"

namespace scdetect {

std::string EscapedMarkup(const std::string &text, const MarkupRules &rules) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '"') out += "&quot;";
        else if (c == '\'' && rules.escape_apostrophe) out += "&#39;";
        // Control characters are not allowed in XML 1.0 text.
        else if (b < 0x20 && c != '\t') out += rules.control_character;
        else out += c;
    }
    return out;
}

}  // namespace scdetect

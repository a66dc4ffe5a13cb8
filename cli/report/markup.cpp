/*
 * Escapes text for XML or HTML and encodes bytes as base64, each in one pass over its input.
 */
#include "report/markup.h"

#include <cstdint>

namespace scdetect {

std::string EscapedMarkup(const std::string &text, const MarkupRules &rules) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Unsigned, so that bytes from 0x80 up stay above the control range and UTF-8 passes
        // through. Line breaks count as control characters here.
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

std::string Base64(const std::string &bytes) {
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // Three bytes become 24 bits and four digits; missing bytes count as zero bits. "M" gives
        // v = 0x4D0000, digits 19 and 16, hence "TQ==".
        uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
        text += kDigits[v >> 18 & 63];
        text += kDigits[v >> 12 & 63];
        text += i + 1 < bytes.size() ? kDigits[v >> 6 & 63] : '=';
        text += i + 2 < bytes.size() ? kDigits[v & 63] : '=';
    }
    return text;
}

}  // namespace scdetect

// One UTF-8 decoder step shared by the three escapes: the length of a valid
// sequence at a position (shortest form, no surrogates, at most U+10FFFF),
// or 0 for a byte that does not start one.
#include "text_escape.h"

#include <cstdio>

namespace morvik_cli {

namespace {

// The UTF-8 bytes of the replacement character, written as escapes so that they don't depend on
// the encoding of the source.
const char* const kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Needs i < s.size(). Control bytes and NUL count as valid sequences of length 1, so each caller
// tests for them itself.
size_t ValidSequenceLength(const std::string& s, size_t i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) return 1;
    size_t length;
    unsigned minFirstCont = 0x80, maxFirstCont = 0xBF;
    // 0xC0 and 0xC1 could only start overlong forms of ASCII, so they fall through to 0, as does a
    // stray continuation byte (0x80..0xBF).
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0) minFirstCont = 0xA0;  // no overlong forms
        if (c == 0xED) maxFirstCont = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        // F0 90 80 80 is U+10000, the first code point that needs four bytes.
        if (c == 0xF0) minFirstCont = 0x90;
        if (c == 0xF4) maxFirstCont = 0x8F;  // nothing beyond U+10FFFF
    } else {
        return 0;
    }
    // A sequence cut off by the end of the string counts as invalid; this also keeps s[i + k]
    // below within the string.
    if (i + length > s.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        const unsigned char cont = static_cast<unsigned char>(s[i + k]);
        const unsigned lo = k == 1 ? minFirstCont : 0x80, hi = k == 1 ? maxFirstCont : 0xBF;
        if (cont < lo || cont > hi) return 0;
    }
    return length;
}

std::string Hex(unsigned char c) {
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02X", c);
    return text;
}

}  // namespace

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        const size_t length = ValidSequenceLength(text, i);
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Skips a single byte, so decoding resumes at the next one: a trailing E2 82 gives two
        // replacement characters.
        if (length == 0) {
            out += kReplacement;
            ++i;
            continue;
        }
        if (length > 1) {
            out.append(text, i, length);
            i += length;
            continue;
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default:
                // JSON requires the escape below 0x20; 0x7F is escaped as well. The six characters
                // and the NUL fit esc.
                if (c < 0x20 || c == 0x7F) {
                    char esc[8];
                    std::snprintf(esc, sizeof esc, "\\u%04x", c);
                    out += esc;
                } else {
                    out += static_cast<char>(c);
                }
        }
        ++i;
    }
    return out + "\"";
}

// Unlike the other two escapes, keeps the value of an invalid byte visible: 0xFF becomes the four
// characters \xFF.
std::string DisplayName(const std::string& name) {
    std::string out;
    for (size_t i = 0; i < name.size();) {
        const size_t length = ValidSequenceLength(name, i);
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (length > 1) {
            out.append(name, i, length);
            i += length;
            continue;
        }
        if (length == 0 || c == 0x7F) out += Hex(c);
        else if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c == '\r') out += "\\r";
        else if (c < 0x20) out += Hex(c);
        else out += static_cast<char>(c);
        ++i;
    }
    return out;
}

std::string PrintableText(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const size_t length = ValidSequenceLength(text, i);
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Newline and tab are replaced too, so the result has no line breaks of that kind.
        if (length == 0 || (length == 1 && (c < 0x20 || c == 0x7F))) {
            out += kReplacement;
            ++i;
        } else {
            out.append(text, i, length);
            i += length;
        }
    }
    return out;
}

}  // namespace morvik_cli

// Escapes of names for JSON, messages and drawn text, over one UTF-8
// decoder step.
#include "run/text_escape.h"

#include <cstdio>

namespace morvik_cli {

namespace {

// Makes arbitrary bytes fit for JSON, one-line messages and drawn text. Each of the three public
// escapers walks its input from the front and asks Utf8Sequence what starts at the current
// position. A valid sequence is consumed whole, whereas a length of 0 consumes a single byte, so
// the walk moves forward on every pass and picks up again at the next valid character.
const char* const kReplacement = "\xEF\xBF\xBD";  // U+FFFD

size_t ValidSequenceLength(const std::string& s, size_t i) {
    uint32_t codePoint;
    return Utf8Sequence(s, i, codePoint);
}

std::string Hex(unsigned char c) {
    char text[8];
    // c is unsigned, so 0xFF prints as \xFF with no sign extension.
    std::snprintf(text, sizeof text, "\\x%02X", c);
    return text;
}

}  // namespace

// Strips the marker bits from the lead byte, then shifts in six bits per continuation byte: C3 A9
// gives 3, then (3 << 6) | 0x29 = 0xE9. The callers keep i below text.size(). codePoint is
// meaningful only when the result is not 0, as a refusal can leave it untouched or half built.
size_t Utf8Sequence(const std::string& text, size_t i, uint32_t& codePoint) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    size_t length;
    uint32_t min;
    if (lead < 0x80) {
        codePoint = lead;
        // C0 and C1 could only begin overlong forms, and F5 upwards only values above U+10FFFF, so
        // the ranges below leave them out.
        return 1;
    } else if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2, min = 0x80, codePoint = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3, min = 0x800, codePoint = lead & 0x0f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4, min = 0x10000, codePoint = lead & 0x07;
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xc0) != 0x80) return 0;
        codePoint = (codePoint << 6) | (byte(i + k) & 0x3f);
    }
    // Overlong forms, values beyond Unicode and surrogates are not text.
    if (codePoint < min || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff)) return 0;
    return length;
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        const size_t length = ValidSequenceLength(text, i);
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (length == 0) {
            // One replacement per byte, not per broken sequence: a text ending in the cut-off pair
            // E2 82 gets two.
            out += kReplacement;
            ++i;
            continue;
        }
        if (length > 1) {
            out.append(text, i, length);
            i += length;
            continue;
        }
        // Only single-byte characters get this far, so c is the whole character.
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default:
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
        // Length 0 is tested first, so the branches after it see only ASCII. The bytes 61 FF come
        // out as a\xFF.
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
        // Newlines and tabs are replaced too, which keeps the result on one line.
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

// Names as they may appear in output: file names are bytes, not text, and
// may hold quotes, tabs, newlines or sequences that are not UTF-8.
#pragma once

#include <cstdint>
#include <string>

namespace morvik_cli {

// The length of the valid UTF-8 sequence at text[at] (shortest form, no
// surrogates, at most U+10FFFF) with its code point, or 0 when the byte
// there does not start one. The one decoder of every escape the tool writes.
size_t Utf8Sequence(const std::string& text, size_t at, uint32_t& codePoint);

// JSON string literal (quotes included) of valid UTF-8: control characters
// escaped, each byte that is not part of a valid UTF-8 sequence replaced by
// U+FFFD.
std::string JsonString(const std::string& text);

// A name for a one-line message: control characters as \n, \t or \xNN,
// bytes that are not valid UTF-8 as \xNN; everything else as it is.
std::string DisplayName(const std::string& name);

// Printable UTF-8 (for drawn text): invalid bytes and control characters
// become U+FFFD.
std::string PrintableText(const std::string& text);

}  // namespace morvik_cli

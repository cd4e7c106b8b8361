// Note names and their parsing; plain integer arithmetic with floor
// division so that notes below C-1 and negative cents name correctly.
#include "note_names.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace morvik_cli {

namespace {

// Converts between note numbers, note names and cent values, counting 12 notes per octave from C-1
// as number 0, so that A4 is 69. ParseNote reads either a number or a name, while NoteName writes
// sharps only, so Bb3 comes back as A#3. NoteWithCents finds the nearest note and adds the offset
// to its name.
const char* const kSharpNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

// Integer division in C++ rounds towards zero; this rounds down, so -1 by 12 gives -1 instead of
// 0.
int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

std::optional<int64_t> ParseInteger(const std::string& text) {
    // Twelve characters at most, so strtoll cannot overflow.
    if (text.empty() || text.size() > 12) return std::nullopt;
    size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (i == text.size()) return std::nullopt;
    for (size_t k = i; k < text.size(); ++k) {
        if (!std::isdigit(static_cast<unsigned char>(text[k]))) return std::nullopt;
    }
    return std::strtoll(text.c_str(), nullptr, 10);
}

}  // namespace

std::optional<int32_t> ParseNote(const std::string& text) {
    if (auto number = ParseInteger(text)) {
        if (*number < INT32_MIN || *number > INT32_MAX) return std::nullopt;
        return static_cast<int32_t>(*number);
    }
    if (text.empty()) return std::nullopt;
    static const int kLetterOffsets[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    if (letter < 'A' || letter > 'G') return std::nullopt;
    int64_t pitchClass = kLetterOffsets[letter - 'A'];
    size_t i = 1;
    // Accidentals may repeat and may leave the octave: Cb4 becomes 59, the same as B3.
    while (i < text.size() && (text[i] == '#' || text[i] == 'b')) {
        pitchClass += text[i] == '#' ? 1 : -1;
        ++i;
    }
    const auto octave = ParseInteger(text.substr(i));
    if (!octave) return std::nullopt;
    // Bb3 gives (3 + 1) * 12 + 11 - 1 = 58.
    const int64_t note = (*octave + 1) * 12 + pitchClass;
    if (note < INT32_MIN || note > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(note);
}

std::string NoteName(int32_t noteNumber) {
    const int64_t octave = FloorDiv(noteNumber, 12) - 1;
    // Stays within 0..11 for negative notes too: -1 has octave -2 and class 11, so B-2.
    const int64_t pitchClass = noteNumber - (octave + 1) * 12;
    return std::string(kSharpNames[pitchClass]) + std::to_string(octave);
}

std::string NoteWithCents(int32_t centValue) {
    // Nearest note, with a half-way value going up: offsets run -50..+49.
    const int64_t note = FloorDiv(static_cast<int64_t>(centValue) + 50, 100);
    // 6949 cents yields A4+49, and 6950 yields A#4-50.
    const int64_t offset = static_cast<int64_t>(centValue) - note * 100;
    char tail[8];
    std::snprintf(tail, sizeof tail, "%c%02d", offset < 0 ? '-' : '+', static_cast<int>(offset < 0 ? -offset : offset));
    if (note < INT32_MIN || note > INT32_MAX) return "?";
    return NoteName(static_cast<int32_t>(note)) + tail;
}

}  // namespace morvik_cli

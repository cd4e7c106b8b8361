// Note names both ways: plain integer arithmetic with floor division, so
// that notes below C-1 and negative cents name correctly, and no read past
// the given length.
#include <cstdio>

#include "morvik_track.h"
#include "track_numeric.h"

namespace {

using mkt::FloorDiv;

constexpr char kSharpNames[12][3] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A plain whole number of at most 12 characters (sign included), as an
// int64 (it fits: at most 12 digits).
bool ParseInteger(const char* text, int32_t length, int64_t* value) {
    if (length < 1 || length > 12) return false;
    int32_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (i == length) return false;
    int64_t v = 0;
    for (int32_t k = i; k < length; ++k) {
        if (!IsDigit(text[k])) return false;
        v = v * 10 + (text[k] - '0');
    }
    *value = text[0] == '-' ? -v : v;
    return true;
}

bool FitsInt32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

}  // namespace

extern "C" {

MKT_API int32_t MKT_CALL MKT_ParseNoteName(const char* text, int32_t length, int32_t* note) {
    if (note == nullptr || length < 0 || (text == nullptr && length > 0)) return MKT_ERR_ARGUMENT;
    int64_t number = 0;
    if (ParseInteger(text, length, &number)) {
        if (!FitsInt32(number)) return MKT_ERR_ARGUMENT;
        *note = static_cast<int32_t>(number);
        return MKT_OK;
    }
    if (length == 0) return MKT_ERR_ARGUMENT;
    static const int kLetterOffsets[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    char letter = text[0];
    if (letter >= 'a' && letter <= 'g') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'G') return MKT_ERR_ARGUMENT;
    int64_t pitchClass = kLetterOffsets[letter - 'A'];
    int32_t i = 1;
    while (i < length && (text[i] == '#' || text[i] == 'b')) {
        pitchClass += text[i] == '#' ? 1 : -1;  // at most 2^31 steps: no overflow
        ++i;
    }
    int64_t octave = 0;
    if (!ParseInteger(text + i, length - i, &octave)) return MKT_ERR_ARGUMENT;
    const int64_t value = (octave + 1) * 12 + pitchClass;  // |octave| < 10^12
    if (!FitsInt32(value)) return MKT_ERR_ARGUMENT;
    *note = static_cast<int32_t>(value);
    return MKT_OK;
}

MKT_API int32_t MKT_CALL MKT_FormatNoteName(int32_t value, int32_t flags, char* text, int32_t capacity) {
    if (text == nullptr || capacity < MKT_NOTE_NAME_CAPACITY || (flags != 0 && flags != MKT_NOTE_CENTS)) {
        return MKT_ERR_ARGUMENT;
    }
    int64_t note = value;
    int64_t offset = 0;
    if (flags == MKT_NOTE_CENTS) {
        // Nearest note, with a half-way value going up: offsets run -50..+49.
        note = FloorDiv(static_cast<int64_t>(value) + 50, 100);
        offset = static_cast<int64_t>(value) - note * 100;
    }
    const int64_t octave = FloorDiv(note, 12) - 1;
    const int64_t pitchClass = note - (octave + 1) * 12;
    // At most "C#-178956971" and "-50": 15 bytes with the NUL.
    if (flags == MKT_NOTE_CENTS) {
        std::snprintf(text, static_cast<size_t>(capacity), "%s%lld%c%02d", kSharpNames[pitchClass],
                      static_cast<long long>(octave), offset < 0 ? '-' : '+',
                      static_cast<int>(offset < 0 ? -offset : offset));
    } else {
        std::snprintf(text, static_cast<size_t>(capacity), "%s%lld", kSharpNames[pitchClass],
                      static_cast<long long>(octave));
    }
    return MKT_OK;
}

}  // extern "C"

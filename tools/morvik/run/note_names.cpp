// Note names through the companion library (MKT_ParseNoteName,
// MKT_FormatNoteName), which the Python module uses as well.
#include "run/note_names.h"

#include "morvik_track.h"

namespace morvik_cli {

std::optional<int32_t> ParseNote(const std::string& text) {
    if (text.size() > INT32_MAX) return std::nullopt;
    int32_t note = 0;
    if (MKT_ParseNoteName(text.data(), static_cast<int32_t>(text.size()), &note) != MKT_OK) return std::nullopt;
    return note;
}

namespace {

std::string Format(int32_t value, int32_t flags) {
    char text[MKT_NOTE_NAME_CAPACITY];
    if (MKT_FormatNoteName(value, flags, text, sizeof text) != MKT_OK) return "?";
    return text;
}

}  // namespace

std::string NoteName(int32_t noteNumber) { return Format(noteNumber, 0); }

std::string NoteWithCents(int32_t centValue) { return Format(centValue, MKT_NOTE_CENTS); }

NearestNote NearestNoteOf(int32_t centValue) {
    // The companion writes the offset last, as a sign and two digits.
    const std::string text = NoteWithCents(centValue);
    if (text.size() < 4) return {text, 0};
    const size_t at = text.size() - 3;
    const int32_t size = (text[at + 1] - '0') * 10 + (text[at + 2] - '0');
    return {text.substr(0, at), text[at] == '-' ? -size : size};
}

}  // namespace morvik_cli

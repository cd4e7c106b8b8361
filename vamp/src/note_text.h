// Note names as the companion writes them (MKT_FormatNoteName): "C4",
// "F#2", or with MKT_NOTE_CENTS a cent value as "A4+03".
#pragma once

#include <cstdint>
#include <string>

#include "morvik_track.h"

namespace morvik_vamp {

inline std::string NoteText(int32_t value, int32_t flags) {
    char text[MKT_NOTE_NAME_CAPACITY];
    if (MKT_FormatNoteName(value, flags, text, MKT_NOTE_NAME_CAPACITY) != MKT_OK) return "?";
    return text;
}

}  // namespace morvik_vamp

// Note names on the equal-tempered grid (note 60 is C4, note 69 is A4), as
// the companion library reads and writes them.
// Parsing of names and numbers from the command line, and the names the
// tool prints (sharps, octave after the letter, cents after the sign).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace morvik_cli {

// "C4", "c#4", "Db3", "C-1", "A#10" or a plain note number ("60", "-3").
std::optional<int32_t> ParseNote(const std::string& text);

// "C4", "F#2", "C-1".
std::string NoteName(int32_t noteNumber);

// A cent value as the nearest note and the offset from it, -50..+49:
// 6903 is "A4+03", 6897 "A4-03", 6950 "A#4-50".
std::string NoteWithCents(int32_t centValue);

// The two parts of NoteWithCents: the nearest note's name and the cents
// from it, -50..+49 (6903: "A4" and 3).
struct NearestNote {
    std::string name;
    int32_t cents;
};
NearestNote NearestNoteOf(int32_t centValue);

}  // namespace morvik_cli

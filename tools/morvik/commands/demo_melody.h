// The built-in example: a short melody of harmonic tones with vibrato and a
// rest, synthesised and written as a sound file of the chosen format.
#pragma once

#include <cstdint>
#include <string>

namespace morvik_cli {

struct DemoOptions {
    int32_t sampleRate = 44100;
    int32_t channels = 1;   // channel 1: the melody; 2: an octave lower; 3 on: a quiet drone
    std::string sampleFormat = "16";  // 8, 16, 24, 32 or float
    bool force = false;               // --force: an existing OUT may be replaced
};

// The melody's notes as text, for the user: "C4 E4 G4 C5 (rest) A4 F4 D4 C4".
std::string DemoMelodyText();

// Writes the melody to path; the container comes from the extension (.wav,
// .aif/.aiff, .flac, .ogg). False with a message.
bool WriteDemo(const std::string& path, const DemoOptions& options, std::string& error);

}  // namespace morvik_cli

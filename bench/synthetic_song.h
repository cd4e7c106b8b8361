// A deterministic synthetic recording for the benchmarks: a melody of notes
// with six harmonics, vibrato, a little noise and silences between phrases.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace mkbench {

// Mono samples at `rate` Hz, `seconds` long, in -32768..32767.
inline std::vector<int16_t> SyntheticSong(int32_t rate, double seconds, uint32_t seed = 2024) {
    const int64_t count = static_cast<int64_t>(seconds * rate);
    std::vector<int16_t> out(static_cast<size_t>(count));
    const double twoPi = 6.283185307179586;
    // A walk over two and a half octaves around A3, one note every 0.35 s,
    // every eighth note a rest.
    const int32_t steps[] = {0, 2, 4, 5, 7, 9, 11, 12, 7, 4, 0, -3, -5, 3, 8, 15, 10, 5};
    const int64_t noteLength = static_cast<int64_t>(0.35 * rate);
    double phase = 0.0;
    uint32_t noise = seed;
    for (int64_t i = 0; i < count; ++i) {
        const int64_t note = i / noteLength;
        const int64_t inNote = i % noteLength;
        noise = noise * 1664525u + 1013904223u;
        const double hiss = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 300.0;
        if (note % 8 == 7) {  // a rest: noise only
            out[static_cast<size_t>(i)] = static_cast<int16_t>(hiss);
            continue;
        }
        const int32_t semitone = steps[note % 18] + static_cast<int32_t>((note / 18) % 3) * 5 - 12;
        const double t = static_cast<double>(i) / rate;
        const double vibrato = 0.3 * std::sin(twoPi * 5.5 * t);  // +-30 cents
        const double freq = 220.0 * std::pow(2.0, (semitone + vibrato) / 12.0);
        phase += twoPi * freq / rate;
        if (phase > twoPi) phase -= twoPi;
        // Attack and release of 20 ms each.
        const double edge = std::fmin(1.0, std::fmin(inNote, noteLength - inNote) / (0.02 * rate));
        double v = 0.0;
        for (int h = 1; h <= 6; ++h) v += std::sin(h * phase) / h;
        out[static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(9000.0 * edge * v + hiss));
    }
    return out;
}

}  // namespace mkbench

// Deterministic test signals and small helpers for calling the library.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "morvik.h"

namespace mktest {

// Makes integer test input by formula, packs it into the byte layouts under test, and runs one
// extended call with its outputs collected. Samples start as doubles in HarmonicTone, which Sine
// and Melody go through, and are rounded to 16 bits; Stereo16 and To8Bit repack such samples.
// Analyze sizes its buffers from the record alone, so a record must match the sample data it is
// used with. Nothing here is random or kept between calls.
constexpr double kTwoPi = 6.283185307179586;

// A sum of sines: partial h (1-based) has frequency h x f0 and amplitude amps[h-1].
inline std::vector<int16_t> HarmonicTone(int32_t rate, int32_t count, double f0,
                                         const std::vector<double>& amps, double phase = 0.0) {
    std::vector<int16_t> out(count);
    for (int32_t i = 0; i < count; ++i) {
        double v = 0.0;
        for (size_t h = 0; h < amps.size(); ++h) {
            // The product starts from a double, so h + 1 and i are never multiplied as integers
            // and cannot overflow.
            v += amps[h] * std::sin(kTwoPi * f0 * (h + 1) * i / rate + phase);
        }
        // Nothing clamps here: the amplitudes must add up to at most 32767, or a peak may not
        // survive the narrowing.
        out[i] = static_cast<int16_t>(std::lround(v));
    }
    return out;
}

inline std::vector<int16_t> Sine(int32_t rate, int32_t count, double freq, double amp) {
    return HarmonicTone(rate, count, freq, {amp});
}

// Concatenated steady tones, each `samplesEach` long.
inline std::vector<int16_t> Melody(int32_t rate, int32_t samplesEach, const std::vector<double>& freqs,
                                   double amp) {
    std::vector<int16_t> out;
    for (double f : freqs) {
        // The three partials can add up to 1.75 x amp, so 7000 stays within 12250.
        auto tone = HarmonicTone(rate, samplesEach, f, {amp, amp * 0.5, amp * 0.25});
        out.insert(out.end(), tone.begin(), tone.end());
    }
    return out;
}

// Interleaves two 16-bit channels, left first, as little-endian bytes.
inline std::vector<uint8_t> Stereo16(const std::vector<int16_t>& left, const std::vector<int16_t>& right) {
    std::vector<uint8_t> out(left.size() * 4);
    for (size_t i = 0; i < left.size(); ++i) {
        // The loop follows left, so right must be at least as long. Unsigned copies make the bytes
        // plain: -2 is 0xFFFE, stored as FE FF.
        const uint16_t l = static_cast<uint16_t>(left[i]), r = static_cast<uint16_t>(right[i]);
        out[4 * i] = l & 0xff; out[4 * i + 1] = l >> 8;
        out[4 * i + 2] = r & 0xff; out[4 * i + 3] = r >> 8;
    }
    return out;
}

// 16-bit samples to unsigned 8-bit (top byte, offset 128).
inline std::vector<uint8_t> To8Bit(const std::vector<int16_t>& s) {
    std::vector<uint8_t> out(s.size());
    // The shift keeps the sign: -32768 gives -128 and then 0, 0 gives 128, 32767 gives 127 and
    // then 255.
    for (size_t i = 0; i < s.size(); ++i) out[i] = static_cast<uint8_t>((s[i] >> 8) + 128);
    return out;
}

inline MK_WaveParamEx Record(int32_t count, int32_t rate, int32_t bits, int32_t channels, int32_t lowest,
                             int32_t notes, int32_t bins, int32_t frameStart, int32_t frameStep,
                             int32_t frameCount, int32_t levelWindow = 0, int32_t channelMode = 0) {
    MK_WaveParamEx p;
    p.sampleCount = count; p.sampleRate = rate; p.bitsPerSample = bits; p.channels = channels;
    p.lowestNote = lowest; p.noteCount = notes; p.binsPerNote = bins; p.levelWindow = levelWindow;
    p.channelMode = channelMode; p.frameStart = frameStart; p.frameStep = frameStep; p.frameCount = frameCount;
    return p;
}

// All outputs of one call.
struct Outputs {
    int32_t result = -1;
    std::vector<uint16_t> spectrum;
    std::vector<int32_t> pitch, level, harmonic;
};

inline Outputs Analyze(const void* wave, MK_WaveParamEx p, double refFreq = 440.0) {
    Outputs o;
    // A frameCount of 0 still yields one frame, so it needs one row; a negative count gets empty
    // buffers instead of a huge size.
    const int32_t frames = p.frameCount == 0 ? 1 : (p.frameCount < 0 ? 0 : p.frameCount);
    o.spectrum.assign(static_cast<size_t>(frames) * p.noteCount * p.binsPerNote, 0xBEEF);
    o.pitch.assign(frames, -7);
    o.level.assign(frames, -7);
    o.harmonic.assign(frames, -7);
    // The record is a copy, so defaults filled in by the call do not reach the caller's.
    o.result = MK_AnalyzeWaveDataEx(wave, o.spectrum.data(), o.pitch.data(), o.level.data(),
                                    o.harmonic.data(), &p, refFreq);
    return o;
}

}  // namespace mktest

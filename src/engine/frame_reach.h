// How far around its centre the analysis of one frame reads, and the engine
// constants that decide it. Self-contained on purpose (the public header and
// the standard library only): code outside the core that cuts a long sound
// into chunks, each analysed on its own buffer with the results of one call
// over the whole sound, takes the reach from here instead of copying the
// constants. The engine's own stages use the same constants.
#pragma once

#include <cstdint>

#include "morvik.h"

namespace mk {

// Level 0 plus seven halvings of the rate.
constexpr int kPyramidLevels = 8;
// Level j pairs the samples of level j - 1, so a level-j sample stands for
// 2^j full-rate samples: a buffer that starts at a multiple of this keeps
// the pairs of every level (and so every level's samples) unchanged.
constexpr int64_t kCoarsestLevelStep = int64_t{1} << (kPyramidLevels - 1);

// A probe window spans this many periods of the probed frequency.
constexpr double kProbePeriods = 23.76;
// The spectral pitch search: passes with steps of 25, 5 and 1 cents, each
// moving at most two steps, so it ends at most 62 cents from where it began.
constexpr int32_t kSpectralSearchFirstStep = 25;
constexpr int32_t kSpectralSearchStepDivisor = 5;
constexpr int32_t kSpectralSearchCents = 2 * (25 + 5 + 1);
// The waveform comparison lags by five periods and tries the candidates
// within 5 cents of its starting pitch.
constexpr double kWaveformPeriods = 5.0;
constexpr int32_t kWaveformSearchCents = 5;
// The spectral search starts at the note, its octave or its double octave.
constexpr int32_t kLargestOctaveShift = 2400;

// Every frequency a frame is analysed at lies less than a semitone below the
// grid's lowest note: spectrum bins reach half a semitone below it, the pitch
// searches 62 + 5 cents.
static_assert(50 < 100 && kSpectralSearchCents + kWaveformSearchCents < 100,
              "the reach assumes every analysed frequency within a semitone below the lowest note");

// 2^(semitones / 12) for a whole number of semitones, never above the exact
// value, without the C library's pow (its results differ between platforms,
// and the libraries call none of its math): the semitones within an octave
// from a table rounded down, whole octaves by exact doubling or halving (to
// infinity or 0 for absurd counts).
inline double SemitoneRatioAtMost(int64_t semitones) {
    const double withinOctave[12] = {1.0, 1.059463094359295, 1.1224620483093728, 1.189207115002721,
                                     1.259921049894873, 1.3348398541700341, 1.414213562373095,
                                     1.4983070768766813, 1.5874010519681994, 1.681792830507429,
                                     1.7817974362806785, 1.8877486253633868};
    int64_t octaves = semitones / 12;
    int64_t rest = semitones % 12;
    if (rest < 0) {
        rest += 12;
        --octaves;
    }
    double ratio = withinOctave[rest];
    for (; octaves > 0 && ratio < 1e308; --octaves) ratio = ratio * 2.0;
    for (; octaves < 0 && ratio > 0.0; ++octaves) ratio = ratio * 0.5;
    return ratio;
}

// Full-rate samples either side of a frame's centre that the analysis of any
// frame of a record can read, with P the period of a semitone below the
// lowest note (only the record's sampleRate, lowestNote and levelWindow
// matter):
// - the probe: a window of kProbePeriods periods on a level of rate / 2^j,
//   centred on the frame; a window reaching before the start is shifted to
//   start at 0, so near the start it reaches up to one full window past the
//   centre. Rounding on the level adds at most 2^j <= kCoarsestLevelStep
//   samples at each side.
// - the waveform comparison: from 5 periods before the centre to 5 periods of
//   a pitch 5 cents lower after it, plus one sample: within 5.1 P + 2.
// - the level window: the record's window or two periods of the pitch,
//   whichever is longer, shifted like the probe near the start.
// An upper bound, not the exact extent; NaN or infinity for records no call
// accepts (a rate or reference frequency of 0).
inline double FrameReach(const MK_WaveParamEx& record, double refFreq) {
    const double rate = record.sampleRate;
    // A semitone below the lowest note, from below; 64-bit: lowestNote is any int32.
    const double lowestHz = refFreq * SemitoneRatioAtMost(static_cast<int64_t>(record.lowestNote) - 1 - 69);
    const double period = rate / lowestHz;
    // The level window as the level measure forms it, the sum in 64 bits; the
    // quotient is at most the rate and converts from int32 (SSE2 on 32-bit
    // x86, where an int64 conversion would use the x87 unit).
    double levelWindow;
    if (record.levelWindow > 0) {
        const int64_t windows = (static_cast<int64_t>(record.levelWindow) + record.sampleRate - 1) / record.levelWindow;
        levelWindow = static_cast<double>(static_cast<int32_t>(windows));
    } else {
        levelWindow = -static_cast<double>(record.levelWindow);
    }
    if (levelWindow < 2.0 * period + 1.0) levelWindow = 2.0 * period + 1.0;
    double reach = kProbePeriods * period + 2.0 * static_cast<double>(kCoarsestLevelStep);
    if (reach < 5.1 * period + 2.0) reach = 5.1 * period + 2.0;  // 5 x 2^(5/1200) < 5.1
    if (reach < levelWindow + 2.0) reach = levelWindow + 2.0;
    return reach;
}

}  // namespace mk

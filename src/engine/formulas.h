// The arithmetic the plain engine and the fast path share, one home for each
// formula: the probe's window and weights, its amplitude, the bin
// frequencies, the octave shift, the size check and the steps of the two
// pitch searches. Both paths call these, so they agree bit for bit by
// construction; a change here changes both.
//
// Baseline files only: a file built for one instruction set (kernels_avx2.cpp)
// must not include this, since an inline function compiled there could
// replace the baseline copy of every other file at link time.
#pragma once

#if defined(MK_INSTRUCTION_SET_FILE)
#error "engine/formulas.h is for files built for the baseline instruction set"
#endif

#include <cmath>
#include <cstdint>

#include "engine/engine.h"
#include "engine/frame_reach.h"
#include "math/math_fns.h"
#include "math/numeric.h"

namespace mk {

// ---- Levels and bins ---------------------------------------------------------

// The rate of pyramid level j, real: sampleRate / 2^j, never rounded.
inline double LevelRate(int32_t sampleRate, int32_t level) {
    return static_cast<double>(sampleRate) / static_cast<double>(1 << level);
}

// Bin i of a spectrum row sits (i - B/2) / B semitones above the lowest note;
// evaluated left to right in doubles: k / B + lowestNote - 69 semitones from
// the reference.
inline double BinFrequency(const MK_WaveParamEx& p, double refFreq, int32_t i) {
    const int32_t k = i - p.binsPerNote / 2;
    const double semitones = static_cast<double>(k) / p.binsPerNote + p.lowestNote - 69.0;
    return refFreq * Pow2(semitones / 12.0);
}

// Bins above half the rate are not measured (their value is 0); a bin exactly
// at half the rate is.
inline bool BinMeasured(const MK_WaveParamEx& p, double freqHz) { return !(p.sampleRate * 0.5 < freqHz); }

// A probe amplitude as a spectrum value: scaled by pi/2, saturated to 16 bits.
inline uint16_t SpectrumValue(double amplitude) {
    constexpr double kPi = 3.141592653589793;
    return static_cast<uint16_t>(TruncSaturate16(amplitude * kPi * 0.5));
}

// The spectrum's value count frameCount x noteCount x binsPerNote, or -1 when
// it is not a non-negative signed 32-bit count. Formed in 64 bits:
// frameCount x noteCount fits, and is checked before the factor of at most 20.
inline int64_t SpectrumSize(const MK_WaveParamEx& p) {
    if (p.frameCount < 0) return -1;
    const int64_t framesByNotes = static_cast<int64_t>(p.frameCount) * p.noteCount;
    if (framesByNotes > INT32_MAX) return -1;
    const int64_t total = framesByNotes * p.binsPerNote;
    if (total > INT32_MAX) return -1;
    return total;
}

// ---- The probe window ----------------------------------------------------------

// Fewer samples than this leave the weight step 1 / (L / 4) undefined: the
// probe gives 0.
constexpr int32_t kMinProbeWindow = 4;

// The unclipped window of freqHz on a level of rateHz: kProbePeriods periods,
// rounded by +0.5 and truncation (INT32_MIN, too short, for NaN and overflow).
inline int64_t ProbeWindowLength(double rateHz, double freqHz) {
    return TruncToInt32(kProbePeriods * rateHz / freqHz + 0.5);
}

// The unclipped window's first sample relative to the centre: half the
// length before it, truncated toward zero.
inline int64_t ProbeWindowOffset(int64_t length) { return -(length / 2); }

// The window as the probe reads it: the start raised to 0 (the window is
// shifted, not shortened), the length cut at the level's end. Length 0 when
// fewer than kMinProbeWindow samples remain. 64-bit, so start + length
// cannot wrap.
struct ProbeWindow {
    int64_t start;
    int32_t length;
};
inline ProbeWindow PlaceProbeWindow(const ProbeSite& site, double freqHz) {
    int64_t length = ProbeWindowLength(site.rateHz, freqHz);
    int64_t start = static_cast<int64_t>(site.centre) + ProbeWindowOffset(length);
    if (start < 0) start = 0;
    if (start + length > site.length) length = site.length - start;
    if (length < kMinProbeWindow) return ProbeWindow{start, 0};
    return ProbeWindow{start, static_cast<int32_t>(length)};
}

// The trapezoid: the weight rises over the first quarter, is 1 over the
// middle half and falls over the last quarter. Both ends are offsets from
// the window's start, rounded by +0.5 and truncation.
inline int32_t RiseEnd(int32_t length) { return TruncToInt32(0.25 * length + 0.5); }
inline int32_t FlatEnd(int32_t length) { return TruncToInt32(3.0 * length * 0.25 + 0.5); }
// The weight changes by 1 / (L / 4) per sample, the quotient an integer.
inline double WeightStep(int32_t length) { return 1.0 / static_cast<double>(length / 4); }

// Calls visit(n, w) for n = 0 .. length-1 with the weight of sample n: the
// rising edge adds a step before its first sample (which already weighs one
// step), the flat middle's weight is 1.0, the fall subtracts from where the
// rise ended.
template <typename Visit>
inline void WalkTrapezoid(int32_t length, int32_t riseEnd, int32_t flatEnd, Visit&& visit) {
    const double step = WeightStep(length);
    double weight = 0.0;
    int32_t n = 0;
    for (; n < riseEnd; ++n) {
        weight = weight + step;
        visit(n, weight);
    }
    for (; n < flatEnd; ++n) visit(n, 1.0);
    for (; n < length; ++n) {
        weight = weight - step;
        visit(n, weight);
    }
}

// The phase advances by this many sine table entries per sample (1024 per
// period); it grows without wrapping.
inline double PhaseStep(double freqHz, double rateHz) { return freqHz / rateHz * 1024.0; }
// The table index of a phase: truncated, wrapped to the table. The sine is
// read there, the cosine a quarter period later.
inline uint32_t PhaseIndex(double phase) { return static_cast<uint32_t>(TruncToInt32Unbranched(phase)) & 1023u; }
inline uint32_t CosineIndex(uint32_t phaseIndex) { return (phaseIndex + 256u) & 1023u; }

// The amplitude from a window's sums: 2 sqrt(c^2 + s^2) / L, divided by the
// trapezoid's mean weight 3/4.
inline double ProbeAmplitude(double cosSum, double sinSum, int32_t length) {
    return 2.0 * std::sqrt(cosSum * cosSum + sinSum * sinSum) / length * 4.0 / 3.0;
}

// ---- The pitch sequence ------------------------------------------------------

// The note estimate's harmonic template: a note's score from its profile
// value p0, those an octave (p12) and two octaves (p24) up, the overtones
// (the sum of the values 19, 28 and 34 semitones up) and the rivals (12, 19
// and 7 below, 7 and 16 above); both sums are 32-bit integers (at most
// 5 x 65535), the rest is double, in this order. Profile values beyond the
// grid are 0.
constexpr int32_t kTemplateBelow = 19;
constexpr int32_t kTemplateAbove = 34;
inline int32_t TemplateScore(int32_t p0, int32_t p12, int32_t p24, int32_t overtones, int32_t rivals) {
    return TruncToInt32(0.9 * p12 + p0 + 0.8 * p24 + 0.7 * overtones - 0.6 * rivals);
}
// Class 2 when the octave is the strongest of p0, p12, p24, 4 when the double
// octave is (ties go to the double octave), else 1.
inline int32_t HarmonicClass(int32_t p0, int32_t p12, int32_t p24) {
    int32_t harmonicClass = 1;
    if (p12 >= p0 && p12 >= p24) harmonicClass = 2;
    if (p24 >= p0 && p24 >= p12) harmonicClass = 4;
    return harmonicClass;
}
// The score a note must beat first: below any score a profile can give.
constexpr int32_t kNoScore = -327680;

// Class 2 and 4 mean the octave or double octave is the strongest: the
// spectral search starts there, where the spectrum is, and shifts back.
inline int32_t OctaveShift(int32_t harmonicClass) {
    return harmonicClass == 2 ? 1200 : harmonicClass == 4 ? kLargestOctaveShift : 0;
}
// The spectral search's starting cent: the estimated note, shifted.
inline int32_t StartingCent(const NoteEstimate& note, int32_t lowestNote) {
    return WrapAdd32(WrapMul32(WrapAdd32(note.noteIndex, lowestNote), 100), OctaveShift(note.harmonicClass));
}

// Candidate index 0 .. 4 of a spectral pass around c: c - 2 step .. c + 2 step.
constexpr int32_t kSearchCandidates = 5;
inline int32_t SearchCandidate(int32_t c, int32_t step, int32_t index) {
    return WrapAdd32(WrapSub32(c, 2 * step), index * step);
}
// The pass's winner: the strongest amplitude, strictly, so the lowest of
// equal candidates wins; none above 0 keeps the middle one.
inline int32_t StrongestCandidate(const double* amplitudes) {
    double best = 0.0;
    int32_t bestIndex = 2;
    for (int32_t index = 0; index < kSearchCandidates; ++index) {
        if (amplitudes[index] > best) {
            best = amplitudes[index];
            bestIndex = index;
        }
    }
    return bestIndex;
}

// Five periods of freqHz in full-rate samples, real: the waveform
// comparison's segment and a candidate's lag.
inline double FivePeriods(int32_t sampleRate, double freqHz) { return kWaveformPeriods * sampleRate / freqHz; }

// A candidate's lag: whole samples, and the fraction in 1/256 steps that
// interpolates between the lagged sample and the one after it: the later one
// weighs trunc(256 x fraction), the lagged one 256 less that.
struct CandidateLag {
    int32_t lag, laterWeight, laggedWeight;
};
inline CandidateLag LagOf(double lagReal) {
    const int32_t lag = TruncToInt32(lagReal);
    const int32_t laterWeight = TruncToInt32((lagReal - lag) * 256.0);
    return CandidateLag{lag, laterWeight, WrapSub32(256, laterWeight)};
}

// The segment length kept so that the lagged pair stays below the end of the
// signal; the shortened length stays in force for the later (shorter-lag)
// candidates.
inline int64_t KeepLaggedPairInside(int64_t segment, int64_t referenceStart, int64_t lagSamples,
                                    int64_t signalLength) {
    return referenceStart + lagSamples + segment + 1 > signalLength ? signalLength - lagSamples - referenceStart - 1
                                                                    : segment;
}

// One term of the waveform comparison before its magnitude:
// laterWeight x later + laggedWeight x lagged - 256 x reference, in wrapping
// 32-bit arithmetic, so that absurd interpolation weights stay defined.
inline int32_t LagTerm(int32_t laterWeight, int32_t laggedWeight, int32_t later, int32_t lagged, int32_t reference) {
    return WrapSub32(WrapAdd32(WrapMul32(laterWeight, later), WrapMul32(laggedWeight, lagged)),
                     WrapMul32(256, reference));
}

}  // namespace mk

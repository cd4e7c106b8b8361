// Internal interface of the analysis engine: the state of one analysis call
// (borrowed signal and record, owned working buffers) and the operations of
// the per-frame pipeline. Only the interface layer and the tests include it.
#pragma once

#include <cstdint>

#include "engine/alloc.h"
#include "engine/frame_reach.h"
#include "morvik.h"

namespace mk {

constexpr int kSineTableSize = 1024;

// One level of the signal pyramid, with the rate it is sampled at.
struct PyramidLevel {
    const int16_t* samples;  // level 0 is borrowed, levels 1..7 are owned by the call
    int32_t length;
    double rateHz;
};

// Where a probe reads: the level's signal, the frame centre on that level.
struct ProbeSite {
    const int16_t* samples;
    int32_t length;
    int32_t centre;
    double rateHz;
};

// Everything one call works on. Borrowed: the record, the mono signal and the
// raw buffer. Owned: the working spectrum, pyramid levels 1..7, the note profile.
struct Analysis {
    const MK_WaveParamEx* param;
    double refFreq;
    const uint8_t* raw;          // caller's unconverted buffer (the level measure reads it)
    PyramidLevel levels[kPyramidLevels];
    double sineTable[kSineTableSize];
    int32_t rowLength;           // noteCount * binsPerNote
    Buffer<uint16_t> spectrum;   // frameCount rows of rowLength values
    Buffer<int16_t> levelStore[kPyramidLevels];  // [0] unused: level 0 is borrowed
    Buffer<int32_t> noteProfile; // noteCount values, refilled for every frame
};

// Which implementation of the run computes the outputs: the scalar reference
// or the batched one (analysis_fast.cpp). Both give the very same outputs.
enum class EnginePath { kPlain, kFast };

// Analysis run: result 0, or 1 when a buffer cannot be had. The exported
// functions take the fast path; tests and benchmarks may ask for the plain one.
int32_t RunAnalysis(const int16_t* mono, const void* raw, uint16_t* spectrumOut,
                    int32_t* pitchOut, int32_t* levelOut, int32_t* harmonicOut,
                    const MK_WaveParamEx& param, double refFreq,
                    EnginePath path = EnginePath::kFast);
// MK_AnalyzeWaveDataEx on the given path (analyze.cpp): the same defaults,
// checks, fold to mono and result codes.
int32_t AnalyzeWaveDataExOn(EnginePath path, const void* wave, uint16_t* spectrum, int32_t* pitch,
                            int32_t* level, int32_t* harmonic, MK_WaveParamEx* param, double refFreq);
// The scalar reference run (analysis_run.cpp).
int32_t RunAnalysisPlain(const int16_t* mono, const void* raw, uint16_t* spectrumOut,
                         int32_t* pitchOut, int32_t* levelOut, int32_t* harmonicOut,
                         const MK_WaveParamEx& param, double refFreq);
// Fills a with the call's working buffers and signals; false when one cannot
// be allocated (what was allocated is released with a). The spectrum size
// frameCount * noteCount * binsPerNote must already be known to fit int32.
bool PrepareAnalysis(Analysis& a, const int16_t* mono, const void* raw, const MK_WaveParamEx& param,
                     double refFreq);
void AnalyzeFrame(Analysis& a, int32_t frame, int32_t* pitchOut, int32_t* levelOut,
                  int32_t* harmonicOut);

// Working signals (signal_pyramid.cpp, sine_table.cpp).
bool BuildPyramid(Analysis& a, const int16_t* mono);
// Level j from level j - 1: srcLength / 2 values. HalveLevel is the vector
// form (SSE2 where available) of the scalar HalveLevelReference; both give
// the same values.
void HalveLevel(const int16_t* src, int32_t srcLength, int16_t* dst);
void HalveLevelReference(const int16_t* src, int32_t srcLength, int16_t* dst);
void BuildSineTable(double* table);
int32_t ChooseLevel(int32_t sampleRate, double freqHz);
int32_t FrameCentre(const MK_WaveParamEx& param, int32_t frame);
ProbeSite SiteForLevel(const Analysis& a, int32_t level, int32_t centre);
double CentToFreq(double refFreq, int32_t cent);

// Probe and spectrum (probe.cpp, spectrum.cpp).
double ProbeMagnitude(const double* sineTable, const ProbeSite& site, double freqHz);
double ProbeAt(const Analysis& a, int32_t centre, double freqHz);
void ComputeSpectrumFrame(Analysis& a, int32_t frame);

// Note estimation (note_estimate.cpp).
struct NoteScore {
    int32_t score;
    int32_t harmonicClass;  // 1, 2 or 4
};
struct NoteEstimate {
    int32_t noteIndex;
    int32_t harmonicClass;
};
NoteScore ScoreNote(const int32_t* profile, int32_t noteCount, int32_t n);
NoteEstimate EstimateNote(Analysis& a, int32_t frame);

// Pitch refinement (pitch_spectral.cpp, pitch_amdf.cpp).
int32_t RefinePitchSpectral(const Analysis& a, int32_t frame, int32_t c0);
int32_t RefinePitchAmdf(const Analysis& a, int32_t frame, int32_t c1);

// The waveform comparison's samples outside the signal read as silence.
inline int32_t SampleOrSilence(const int16_t* x, int64_t length, int64_t i) {
    return (i >= 0 && i < length) ? x[i] : 0;
}

// The k ranges (ascending, disjoint) where a term of one candidate's sum can
// be non-zero: the reference d + k or the lagged pair d + lag + k (+1) meets
// the signal. Two ranges that overlap or touch are merged into one.
struct LagRanges {
    int64_t lo[2], hi[2];
    int count;
};
LagRanges VisitedLagRanges(int64_t d, int64_t lag, int64_t length);

// Level and harmonic measures (level_measure.cpp, harmonic_measure.cpp).
int32_t MeasurePeakLevel(const Analysis& a, int32_t frame, int32_t cent);
int32_t MeasureHarmonicSum(const Analysis& a, int32_t frame, int32_t cent);

}  // namespace mk

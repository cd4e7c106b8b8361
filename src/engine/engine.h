// Internal interface of the analysis engine: the state of one analysis call
// (borrowed signal and record, owned working buffers) and the operations of
// the per-frame pipeline. Included by the interface layer, the fast path
// (which builds on it), the tests and the benchmarks; never by a client.
#pragma once

#include <cstdint>

#include "engine/alloc.h"
#include "engine/frame_reach.h"
#include "morvik.h"

namespace mk {

constexpr int kSineTableSize = 1024;

// One level of the signal pyramid, with the rate it is sampled at.
// samples[0] is sample `first` of the whole level: 0, unless the fast run
// holds levels 1..7 only around its current frames (see FillPyramidWindow),
// where length is that part's and positions are taken relative to first.
struct PyramidLevel {
    const int16_t* samples;  // level 0 is borrowed, levels 1..7 are owned by the call
    int32_t length;
    double rateHz;
    int32_t first;
};

// Where a probe reads: the level's signal, the frame centre on that level.
struct ProbeSite {
    const int16_t* samples;
    int32_t length;
    int32_t centre;
    double rateHz;
};

// Everything one call works on. Borrowed: the record, the mono signal and the
// raw buffer (and the caller's spectrum when the rows are written there).
// Owned: the working spectrum rows, pyramid levels 1..7, the note profile.
struct Analysis {
    const MK_WaveParamEx* param;
    double refFreq;
    const uint8_t* raw;          // caller's unconverted buffer (the level measure reads it)
    PyramidLevel levels[kPyramidLevels];
    double sineTable[kSineTableSize];
    int32_t rowLength;           // noteCount * binsPerNote
    // The spectrum rows the frames write and the note estimate reads: every
    // frame's (ringRows 0: the caller's output or spectrumStore), or ringRows
    // rows of spectrumStore with frame f in row f % ringRows.
    uint16_t* spectrum;
    int32_t ringRows;
    Buffer<uint16_t> spectrumStore;
    Buffer<int16_t> levelStore[kPyramidLevels];  // [0] unused: level 0 is borrowed
    Buffer<int32_t> noteProfile; // noteCount values, refilled for every frame
};

inline uint16_t* SpectrumRow(const Analysis& a, int32_t frame) {
    const int64_t row = a.ringRows > 0 ? frame % a.ringRows : frame;
    return a.spectrum + row * a.rowLength;
}

// What a run is asked for, as PrepareAnalysis sets up its buffers.
struct RunShape {
    uint16_t* spectrumOut = nullptr;  // the caller's spectrum, written in place; or null
    int32_t ringRows = 0;             // without it: 0 keeps every frame's row, n > 0 keeps n
    bool perFrame = true;             // the per-frame stages run (the note profile is needed)
    bool wholePyramid = true;         // false: levels 1..7 are left to AllocPyramidWindow
};

// How a run with these outputs keeps its spectrum: written straight into
// spectrumOut when it is wanted and its bytes overlap neither the caller's
// sample buffer nor another output (otherwise its own rows, copied at the
// end, so that what the others read or write cannot change it); with no
// spectrum wanted, ringRows rows of its own.
RunShape ShapeFor(const void* raw, const MK_WaveParamEx& param, uint16_t* spectrumOut, const int32_t* pitchOut,
                  const int32_t* levelOut, const int32_t* harmonicOut, int32_t ringRows);
// True when [a, a + aBytes) and [b, b + bBytes) share a byte.
bool Overlaps(const void* a, size_t aBytes, const void* b, size_t bBytes);
// Bytes of the caller's sample buffer the record describes.
size_t WaveBytes(const MK_WaveParamEx& param);

// Which implementation of the run computes the outputs: the scalar reference
// (analysis_run.cpp) or the batched one (fast/block_run.cpp). Both give the
// very same outputs.
enum class EnginePath { kPlain, kFast };

// Analysis run (fast/block_run.cpp): result 0, or 1 when a buffer cannot be had. The exported
// functions take the fast path; tests and benchmarks may ask for the plain one.
int32_t RunAnalysis(const int16_t* mono, const void* raw, uint16_t* spectrumOut,
                    int32_t* pitchOut, int32_t* levelOut, int32_t* harmonicOut,
                    const MK_WaveParamEx& param, double refFreq,
                    EnginePath path = EnginePath::kFast);
// The scalar reference run (analysis_run.cpp).
int32_t RunAnalysisPlain(const int16_t* mono, const void* raw, uint16_t* spectrumOut,
                         int32_t* pitchOut, int32_t* levelOut, int32_t* harmonicOut,
                         const MK_WaveParamEx& param, double refFreq);
// Fills a with the call's working buffers and signals; false when one cannot
// be allocated (what was allocated is released with a). The spectrum size
// frameCount * noteCount * binsPerNote must already be known to fit int32.
bool PrepareAnalysis(Analysis& a, const int16_t* mono, const void* raw, const MK_WaveParamEx& param,
                     double refFreq, const RunShape& shape = RunShape{});
void AnalyzeFrame(Analysis& a, int32_t frame, int32_t* pitchOut, int32_t* levelOut,
                  int32_t* harmonicOut);

// Working signals (signal_pyramid.cpp, sine_table.cpp).
bool BuildPyramid(Analysis& a, const int16_t* mono);
// Levels 1..7 held only around a window of level 0, for frames that move
// forward: AllocPyramidWindow makes room for windows of up to span level-0
// samples (levels are empty until filled); FillPyramidWindow builds the part
// of every level that level-0 samples lo .. hi-1 determine, widened to
// multiples of 2^7 so that each part holds the halvings of the one above.
// The values are those of BuildPyramid at the same positions.
bool AllocPyramidWindow(Analysis& a, const int16_t* mono, int64_t span);
void FillPyramidWindow(Analysis& a, int64_t lo, int64_t hi);
// Level j from level j - 1: srcLength / 2 values. HalveLevel is the vector
// form (SSE2 where available) of the scalar HalveLevelReference; both give
// the same values.
void HalveLevel(const int16_t* src, int32_t srcLength, int16_t* dst);
void HalveLevelReference(const int16_t* src, int32_t srcLength, int16_t* dst);
// The sine table of kSineTableSize entries: BuildSineTable copies the
// generated values, ComputeSineTable forms them from the own Sine (the
// definition; the generator and a unit test use it).
void BuildSineTable(double* table);
void ComputeSineTable(double* table);
int32_t ChooseLevel(int32_t sampleRate, double freqHz);
int32_t FrameCentre(const MK_WaveParamEx& param, int32_t frame);
ProbeSite SiteForLevel(const Analysis& a, int32_t level, int32_t centre);
// The frame centre on a level, as a position in the part of it held.
inline int32_t LevelCentre(const PyramidLevel& l, int32_t level, int32_t centre) {
    return static_cast<int32_t>(static_cast<int64_t>(centre / (int32_t{1} << level)) - l.first);
}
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
// be non-zero: the reference sample referenceStart + k or the lagged pair
// referenceStart + lagSamples + k (+1) meets the signal. Two ranges that
// overlap or touch are merged into one.
struct LagRanges {
    int64_t lo[2], hi[2];
    int count;
};
LagRanges VisitedLagRanges(int64_t referenceStart, int64_t lagSamples, int64_t signalLength);

// Level and harmonic measures (level_measure.cpp, harmonic_measure.cpp).
int32_t MeasurePeakLevel(const Analysis& a, int32_t frame, int32_t cent);
int32_t MeasureHarmonicSum(const Analysis& a, int32_t frame, int32_t cent);

}  // namespace mk

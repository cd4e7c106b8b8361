// The voicing rule: a confidence per frame from the core's level, harmonic
// and pitch outputs over a bounded neighbourhood, and the voiced decision
// smoothed over time. The parameters and their meaning: docs/voicing.md.
#pragma once

#include <cstdint>

#include "morvik_track.h"

namespace mkt {

constexpr double kDefaultVoicingThreshold = 0.5;

// How far, in frames, each stage of the rule reads around a frame.
struct VoicingReach {
    int64_t loudnessFrames;   // the local loudness: frames within this many on each side
    int64_t neighbourFrames;  // the pitch steadiness: frames within this many on each side
    int64_t gapFrames;        // unvoiced gaps shorter than this between voiced frames are filled
    int64_t minRunFrames;     // voiced runs shorter than this are removed
};

// The reach for frames step sample frames apart at rate Hz (both > 0).
VoicingReach ReachFor(int32_t rate, int32_t step);

// Frames of context on each side that make a range's results exact.
int64_t ContextFrames(const VoicingReach& reach);

// The confidence 0..1 of frame k from its amplitudes and the largest level
// within the loudness reach, before any smoothing.
double FrameConfidence(double level, double harmonic, double localMaxLevel, double steadiness);

// MKT_ComputeVoicing after its argument checks.
int32_t ComputeVoicing(const int32_t* level, const int32_t* harmonic, const int32_t* pitch, int64_t frameCount,
                       int64_t firstFrame, int64_t outCount, const MKT_VoicingParam& param, double* confidence,
                       uint8_t* voiced);

}  // namespace mkt

// The voicing rule: a confidence per frame from the core's level, harmonic
// and pitch outputs over a bounded neighbourhood, and the voiced decision
// smoothed over time. The parameters and their meaning: docs/voicing.md.
#pragma once

#include <cstdint>
#include <limits>

#include "morvik_track.h"

namespace mkt {

constexpr double kDefaultVoicingThreshold = 0.5;

// How far, in frames, each stage of the rule reads around a frame.
struct VoicingReach {
    int64_t loudnessFrames;   // the loudest and the quietest level: frames within this many on each side
    int64_t peakFrames;       // the quietest level is taken of peaks over frames within this many
    int64_t neighbourFrames;  // the pitch steadiness: frames within this many on each side
    int64_t fallFrames;       // a release: the level falls over this many frames ...
    int64_t heldFrames;       // ... after this many held
    int64_t fallAheadFrames;  // ... and does not rise again over this many after it
    int64_t tailFrames;       // a release's tail is followed at most this far
    int64_t heldBeforeFrames; // a release's held level is the loudest over this many frames before it
    int64_t tailSettleFrames; // a tail is unvoiced from this many frames after its release
    int64_t tailHeldFrames;   // a level held over this many frames ends a tail
    int64_t hitFrames;        // a hit: broadband over this many frames from its jump ...
    int64_t ringFrames;       // ... and its ring followed at most this far
    int64_t ringStepFrames;   // a ring falls 3 dB in each whole step of this many frames
    int64_t carryFrames;      // a held tone is carried through a strike this many frames after it ...
    int64_t carryHeldFrames;  // ... when it held over this many frames before
    int64_t carryStepFrames;  // ... read every this many frames
    int64_t melodyFrames;     // the melody a frame may lie far below: frames within this many on each side
    int64_t gapFrames;        // unvoiced gaps shorter than this between voiced frames are filled
    int64_t minRunFrames;     // voiced runs shorter than this are removed
};

// The reach for frames step sample frames apart at rate Hz (both > 0).
VoicingReach ReachFor(int32_t rate, int32_t step);

// Frames of context on each side that make a range's results exact.
int64_t ContextFrames(const VoicingReach& reach);

// What the confidence of one frame is made of.
struct FrameMeasures {
    double level;        // the frame's peak level, 0..65535
    double harmonic;     // its harmonic sum, 0..65535
    double loudest;      // the largest level within the loudness reach
    double quietest;     // the smallest peak level within the loudness reach
    // Measures a rule may leave out: as they are, their cues never decide.
    double quietestHarmonic = std::numeric_limits<double>::infinity();  // the smallest peak harmonic sum
                                                                          // within the loudness reach
    double releasedFrom = 0.0;  // in the tail of a release: the loudest level before it (0: in none)
    double leastShare = 0.0;    // the smallest harmonic share (harmonic sum / level) within the loudness reach
    bool inHitRing = false;     // in the ring of a broadband hit (HitRings)
    double carriedLevel = 0.0;  // the level of a held tone struck over (CarriedLevelAt; 0: none)
    double louderAbove = 0.0;   // the loudest tone far above the frame's pitch nearby (LoudestToneAbove; 0: none)
    int32_t pitch;       // its pitch in cents
    int32_t neighbours;  // how many adjacent pitches follow (0..2)
    int32_t nearPitch[2];
};

// The cues, each 0..1 and 0.5 exactly at its limit (docs/voicing.md); the
// confidence is the weakest. A causal rule may feed them measures read
// over causal windows.
double HarmonicShareCue(const FrameMeasures& m);
double PlausibleShareCue(const FrameMeasures& m);
double LoudnessCue(const FrameMeasures& m);
double AboveNoiseCue(const FrameMeasures& m);
double SteadinessCue(const FrameMeasures& m);
double AudibilityCue(const FrameMeasures& m);
double FreeFallCue(const FrameMeasures& m);
double HitRingCue(const FrameMeasures& m);
double NoNoiseNearbyCue(const FrameMeasures& m);
double CarriedShareCue(const FrameMeasures& m);

// The level of the held tone that a strike at frame k sounds over, or 0
// (voicing_rule.cpp describes the rule). Reads frames k - carryFrames -
// carryHeldFrames to k (none after it: the live rule's too).
double CarriedLevelAt(const int32_t* level, const int32_t* harmonic, const int32_t* pitch, const VoicingReach& reach,
                      int64_t k);
double BelowMelodyCue(const FrameMeasures& m);

// The measure louderAbove of frame k: the loudest level of the frames
// [k - back, k + ahead] (clipped to the frameCount frames) that hold a tone
// (a harmonic share within the harmonic floor and ceiling) more than an
// octave and a fifth above the pitch of frame k, 0 where there is none.
// Reads only those frames.
double LoudestToneAbove(const int32_t* level, const int32_t* harmonic, const int32_t* pitch, int64_t frameCount,
                        int64_t k, int64_t back, int64_t ahead);

// The harmonic share of frame j, the measure leastShare is the smallest
// of: harmonic / level, 0 where the level is 0.
double HarmonicShareAt(const int32_t* level, const int32_t* harmonic, int64_t j);

// The confidence 0..1 of one frame, before any smoothing over time.
double FrameConfidence(const FrameMeasures& m);

// The smoothing over time of the decisions of n consecutive frames (1
// voiced, 0 not), in place: unvoiced gaps shorter than gapFrames between
// voiced frames filled, then voiced runs shorter than minRunFrames removed.
// A frame's result reads the decisions within gapFrames + minRunFrames of it.
void SmoothDecisions(uint8_t* decided, int64_t n, const VoicingReach& reach);

// The working arrays of a voicing call: sized by VoicingWorkFor for at
// most outCount frames, and owned by the caller (a stream allocates them
// once when it is created).
struct VoicingWork {
    double* peaks;
    double* loudest;
    double* quietest;
    double* conf;
    uint8_t* decided;
    int64_t* queue;
    double* harmonicPeaks;
    double* quietestHarmonic;
    double* releasedFrom;
    double* fallenFrom;  // the release's measures of the span and the tail reach before it
    double* aheadLoudest;
    double* heldLoudest;
    double* heldQuietest;
    double* leastShare;
    uint8_t* inHitRing;  // span entries: HitRings' flags
};
struct VoicingWorkSize {
    size_t span;      // loudest, quietest, quietestHarmonic, releasedFrom, leastShare, inHitRing, conf and decided
    size_t peakSpan;  // peaks and harmonicPeaks
    size_t tailSpan;  // fallenFrom, aheadLoudest, heldLoudest and heldQuietest
    size_t queue;
};
VoicingWorkSize VoicingWorkFor(const VoicingReach& reach, int64_t outCount);

// The release measure of frames [lo, hi) of a run of frameCount frames,
// into work.releasedFrom[k - lo]: the loudest level before the release
// whose tail frame k is in, or 0 (voicing_rule.cpp describes the rule).
// It reads the frames from lo - tailFrames - fallFrames - heldFrames -
// heldBeforeFrames - 2 x peakFrames to
// hi - 1 + fallAheadFrames of the reach given (a live rule gives a shorter
// fall-ahead) and work's fallenFrom, aheadLoudest, heldLoudest and
// heldQuietest (tailSpan entries) and queue.
void ReleasedFrom(const int32_t* level, const int32_t* pitch, int64_t frameCount, const VoicingReach& reach,
                  int64_t lo, int64_t hi, const VoicingWork& work);

// The ring measure of frames [lo, hi) into work.inHitRing[k - lo]: 1
// where frame k rings on after a broadband hit (voicing_rule.cpp describes
// the rule). It reads the frames from lo - ringFrames - hitFrames -
// 2 x peakFrames to hi - 1 (none after a frame: the live rule's too).
void HitRings(const int32_t* level, const int32_t* harmonic, const int32_t* pitch, const VoicingReach& reach,
              int64_t lo, int64_t hi, const VoicingWork& work);

// The rule with the caller's working arrays (of VoicingWorkFor(reach,
// outCount) or more); never fails.
void ComputeVoicingWith(const int32_t* level, const int32_t* harmonic, const int32_t* pitch, int64_t frameCount,
                        int64_t firstFrame, int64_t outCount, const MKT_VoicingParam& param, double* confidence,
                        uint8_t* voiced, const VoicingWork& work);

// MKT_ComputeVoicing after its argument checks.
int32_t ComputeVoicing(const int32_t* level, const int32_t* harmonic, const int32_t* pitch, int64_t frameCount,
                       int64_t firstFrame, int64_t outCount, const MKT_VoicingParam& param, double* confidence,
                       uint8_t* voiced);

}  // namespace mkt

// The live voicing rule. Each frame gets the file rule's cues
// (FrameConfidence) from the past: the loudest level of the 6 s up to it,
// the quietest peak level of the 9 s and peak harmonic sum of the 6 s up
// to it (as long as the file rule's window of +-3 s, the level's with that
// reach again before it, QuietestBefore; each peak the loudest of the
// 40 ms ending at a frame: the file rule's span of +-20 ms, ending at the
// frame instead of centred on it), the file rule's release measure with a
// fall-ahead of one frame (the file rule's 100 ms check that the level does
// not rise again is left to the tail's own end at a rise) and, as in the
// file rule, the steadiness against the adjacent frames. The decisions are smoothed by the
// file rule's smoothing (SmoothDecisions) over a window per frame: the
// frames before it as far as the file rule reads, and after it only as far
// as a voiced run needs to reach the shortest run and a gap to meet the
// voiced frame that bridges it. Working arrays as the file rule's, and one
// window of decisions.
#include "live_voicing.h"

#include <algorithm>
#include <cstring>

#include "running_extreme.h"
#include "track_alloc.h"
#include "track_numeric.h"

namespace mkt {

namespace {

// Frames after a frame that the smoothing of its decision reads.
int64_t SmoothingAhead(const VoicingReach& reach) { return reach.minRunFrames - 1 + reach.gapFrames - 1; }

// Frames before it: as the file rule's smoothing, which is exact there.
int64_t SmoothingBefore(const VoicingReach& reach) { return reach.gapFrames + reach.minRunFrames; }

// The file rule's reach with the release's check ahead shortened to the
// frame after (what the steadiness reads anyway).
VoicingReach LiveReleaseReach(const VoicingReach& reach) {
    VoicingReach live = reach;
    live.fallAheadFrames = reach.neighbourFrames;
    return live;
}

// The loudest and quietest levels: over as many frames as the file rule's
// window around a frame (twice its reach), all before the frame.
int64_t LevelsBefore(const VoicingReach& reach) { return 2 * reach.loudnessFrames; }

// The quietest peak level: over the file rule's window and its reach once
// more before it. The file rule finds a rest's floor from its reach before
// the rest; the live rule, which meets it only when it has passed, keeps it
// for that reach longer after it.
int64_t QuietestBefore(const VoicingReach& reach) { return LevelsBefore(reach) + reach.loudnessFrames; }

// The frames a call works on: confidences and decisions on [lo, hi), the
// peaks they read on [peakLo, hi), the levels those read from levelLo, and
// the release measure's frames from tailLo (its windows from queueLo).
struct LiveSpans {
    int64_t lo, hi, peakLo, levelLo, tailLo, queueLo;
};

LiveSpans LiveSpansFor(const VoicingReach& reach, int64_t frameCount, int64_t firstFrame, int64_t outCount) {
    LiveSpans s;
    s.lo = std::max<int64_t>(0, firstFrame - SmoothingBefore(reach));
    s.hi = std::min<int64_t>(frameCount, firstFrame + outCount + SmoothingAhead(reach));
    s.peakLo = std::max<int64_t>(0, s.lo - QuietestBefore(reach));
    s.levelLo = std::max<int64_t>(0, s.peakLo - 2 * reach.peakFrames);
    s.tailLo = std::max<int64_t>(0, s.lo - reach.tailFrames);
    s.queueLo = std::min(s.levelLo, std::max<int64_t>(0, s.tailLo - reach.fallFrames - reach.heldFrames));
    return s;
}

}  // namespace

int64_t LiveAheadFrames(const VoicingReach& reach) { return SmoothingAhead(reach) + reach.neighbourFrames; }

// Seven reaches of at most INT32_MAX / 8 each (ReachFor): with the melody
// rule's context (three reaches of at most INT32_MAX / 32) it still fits int32.
int64_t LiveBeforeFrames(const VoicingReach& reach) {
    return SmoothingBefore(reach) + QuietestBefore(reach) + 2 * reach.peakFrames;
}

VoicingWorkSize LiveVoicingWorkFor(const VoicingReach& reach, int64_t outCount) {
    VoicingWorkSize size = VoicingWorkFor(reach, outCount);
    // Peaks from the quietest level's reach before the smoothing's frames
    // before the first frame, to the smoothing's frames after the last.
    const size_t peakSpan =
        static_cast<size_t>(outCount + SmoothingBefore(reach) + SmoothingAhead(reach) + QuietestBefore(reach));
    size.peakSpan = std::max(size.peakSpan, peakSpan);
    size.queue = std::max(size.queue, size.peakSpan + 2 * static_cast<size_t>(reach.peakFrames) + 1);
    return size;
}

size_t LiveWindowFrames(const VoicingReach& reach) {
    return static_cast<size_t>(SmoothingBefore(reach) + SmoothingAhead(reach) + 1);
}

void ComputeLiveVoicingWith(const int32_t* level, const int32_t* harmonic, const int32_t* pitch, int64_t frameCount,
                            int64_t firstFrame, int64_t outCount, const MKT_VoicingParam& param, double* confidence,
                            uint8_t* voiced, const LiveVoicingWork& work) {
    if (outCount == 0 || (confidence == nullptr && voiced == nullptr)) return;
    const VoicingReach reach = ReachFor(param.sampleRate, param.frameStep);
    const int64_t before = SmoothingBefore(reach), ahead = SmoothingAhead(reach);
    const VoicingWork& w = work.rule;
    const LiveSpans spans = LiveSpansFor(reach, frameCount, firstFrame, outCount);
    const int64_t lo = spans.lo, hi = spans.hi, peakLo = spans.peakLo, levelLo = spans.levelLo;
    const int64_t levelsBefore = LevelsBefore(reach);

    const auto levelAt = [level](int64_t j) { return AmplitudeOf(level[j]); };
    const auto harmonicAt = [harmonic](int64_t j) { return AmplitudeOf(harmonic[j]); };
    const auto peakAt = [&w, peakLo](int64_t j) { return w.peaks[j - peakLo]; };
    const auto harmonicPeakAt = [&w, peakLo](int64_t j) { return w.harmonicPeaks[j - peakLo]; };
    RunningExtreme<true>(levelAt, levelLo, hi, 2 * reach.peakFrames, 0, peakLo, hi, w.peaks, w.queue);
    RunningExtreme<true>(harmonicAt, levelLo, hi, 2 * reach.peakFrames, 0, peakLo, hi, w.harmonicPeaks, w.queue);
    RunningExtreme<true>(levelAt, peakLo, hi, levelsBefore, 0, lo, hi, w.loudest, w.queue);
    RunningExtreme<false>(peakAt, peakLo, hi, QuietestBefore(reach), 0, lo, hi, w.quietest, w.queue);
    RunningExtreme<false>(harmonicPeakAt, peakLo, hi, levelsBefore, 0, lo, hi, w.quietestHarmonic, w.queue);
    const auto shareAt = [level, harmonic](int64_t j) { return HarmonicShareAt(level, harmonic, j); };
    RunningExtreme<false>(shareAt, peakLo, hi, levelsBefore, 0, lo, hi, w.leastShare, w.queue);
    ReleasedFrom(level, pitch, frameCount, LiveReleaseReach(reach), lo, hi, w);
    HitRings(level, harmonic, pitch, reach, lo, hi, w);

    for (int64_t k = lo; k < hi; ++k) {
        FrameMeasures m;
        m.level = AmplitudeOf(level[k]);
        m.harmonic = AmplitudeOf(harmonic[k]);
        m.loudest = w.loudest[k - lo];
        m.quietest = w.quietest[k - lo];
        m.quietestHarmonic = w.quietestHarmonic[k - lo];
        m.releasedFrom = w.releasedFrom[k - lo];
        // The least share needs the loudness reach behind the frame (at a
        // stream's start it has seen too little to tell that no floor shows).
        m.leastShare = k >= reach.loudnessFrames ? w.leastShare[k - lo] : 0.0;
        m.inHitRing = w.inHitRing[k - lo] != 0;
        m.carriedLevel = CarriedLevelAt(level, harmonic, pitch, reach, k);
        // The melody above the frame: the melody reach before it and the
        // next frame (as the steadiness reads).
        m.louderAbove = LoudestToneAbove(level, harmonic, pitch, frameCount, k, reach.melodyFrames, reach.neighbourFrames);
        m.pitch = pitch[k];
        m.neighbours = 0;
        if (k > 0) m.nearPitch[m.neighbours++] = pitch[k - 1];
        if (k + 1 < frameCount) m.nearPitch[m.neighbours++] = pitch[k + 1];
        w.conf[k - lo] = FrameConfidence(m);
        w.decided[k - lo] = w.conf[k - lo] >= param.threshold ? 1 : 0;
    }

    for (int64_t k = firstFrame; k < firstFrame + outCount; ++k) {
        if (confidence) confidence[k - firstFrame] = w.conf[k - lo];
        if (voiced) {
            // The frame's own window of decisions, smoothed as the file rule
            // smooths a run of frames that ends there.
            const int64_t from = std::max(lo, k - before), to = std::min(hi, k + ahead + 1);
            std::memcpy(work.window, w.decided + (from - lo), static_cast<size_t>(to - from));
            SmoothDecisions(work.window, to - from, reach);
            voiced[k - firstFrame] = work.window[k - from];
        }
    }
}

int32_t ComputeLiveVoicing(const int32_t* level, const int32_t* harmonic, const int32_t* pitch, int64_t frameCount,
                           int64_t firstFrame, int64_t outCount, const MKT_VoicingParam& param, double* confidence,
                           uint8_t* voiced) {
    if (outCount == 0 || (confidence == nullptr && voiced == nullptr)) return MKT_OK;
    const VoicingReach reach = ReachFor(param.sampleRate, param.frameStep);
    // The spans this call needs: at fine frame rates far less than the
    // bounds of VoicingWorkFor (which a stream takes once).
    const LiveSpans spans = LiveSpansFor(reach, frameCount, firstFrame, outCount);
    VoicingWorkSize size;
    size.span = static_cast<size_t>(spans.hi - spans.lo);
    size.peakSpan = static_cast<size_t>(spans.hi - spans.peakLo);
    size.tailSpan = static_cast<size_t>(spans.hi - spans.tailLo);
    size.queue = static_cast<size_t>(spans.hi - spans.queueLo) + 1;
    const size_t windowFrames = std::min(LiveWindowFrames(reach), size.span);
    Buffer<double> peaks, loudest, quietest, conf, harmonicPeaks, quietestHarmonic, releasedFrom, fallenFrom,
        aheadLoudest, heldLoudest, heldQuietest, leastShare;
    Buffer<uint8_t> decided, window, inHitRing;
    Buffer<int64_t> queue;
    if (!AllocBuffer(peaks, size.peakSpan) || !AllocBuffer(loudest, size.span) || !AllocBuffer(quietest, size.span) ||
        !AllocBuffer(conf, size.span) || !AllocBuffer(decided, size.span) || !AllocBuffer(queue, size.queue) ||
        !AllocBuffer(harmonicPeaks, size.peakSpan) || !AllocBuffer(quietestHarmonic, size.span) ||
        !AllocBuffer(releasedFrom, size.span) || !AllocBuffer(fallenFrom, size.tailSpan) ||
        !AllocBuffer(aheadLoudest, size.tailSpan) || !AllocBuffer(heldLoudest, size.tailSpan) ||
        !AllocBuffer(heldQuietest, size.tailSpan) || !AllocBuffer(window, windowFrames) ||
        !AllocBuffer(leastShare, size.span) || !AllocBuffer(inHitRing, size.span)) {
        return MKT_ERR_MEMORY;
    }
    const LiveVoicingWork work = {{peaks.get(), loudest.get(), quietest.get(), conf.get(), decided.get(), queue.get(),
                                   harmonicPeaks.get(), quietestHarmonic.get(), releasedFrom.get(), fallenFrom.get(),
                                   aheadLoudest.get(), heldLoudest.get(), heldQuietest.get(), leastShare.get(),
                                   inHitRing.get()},
                                  window.get()};
    ComputeLiveVoicingWith(level, harmonic, pitch, frameCount, firstFrame, outCount, param, confidence, voiced, work);
    return MKT_OK;
}

}  // namespace mkt

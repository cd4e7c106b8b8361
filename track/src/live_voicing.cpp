// The live voicing rule. Each frame gets the file rule's cues
// (FrameConfidence) with the loudest level taken over the 3 s before it up
// to the end of its own peak span (20 ms after it), and the quietest peak
// level over the peaks centred in the 3 s up to it; the steadiness compares
// the adjacent frames, as in the file rule. The decisions are then smoothed
// exactly as the file rule smooths its own (SmoothDecisions), which reads
// the gap and the shortest run after the frame. Working arrays as the file
// rule's: peaks, loudest and quietest levels, confidences and decisions of
// the range plus its margins, and one index queue.
#include "live_voicing.h"

#include <algorithm>

#include "running_extreme.h"
#include "track_alloc.h"
#include "track_numeric.h"

namespace mkt {

int64_t LiveAheadFrames(const VoicingReach& reach) {
    // The steadiness reads neighbourFrames (1) after the frame, within its
    // peak span (at least one frame).
    return std::max(reach.peakFrames, reach.neighbourFrames) + reach.gapFrames + reach.minRunFrames;
}

int64_t LiveBeforeFrames(const VoicingReach& reach) {
    return reach.loudnessFrames + reach.peakFrames + reach.gapFrames + reach.minRunFrames;
}

void ComputeLiveVoicingWith(const int32_t* level, const int32_t* harmonic, const int32_t* pitch, int64_t frameCount,
                            int64_t firstFrame, int64_t outCount, const MKT_VoicingParam& param, double* confidence,
                            uint8_t* voiced, const VoicingWork& work) {
    if (outCount == 0 || (confidence == nullptr && voiced == nullptr)) return;
    const VoicingReach reach = ReachFor(param.sampleRate, param.frameStep);
    const int64_t smoothing = reach.gapFrames + reach.minRunFrames;
    const int64_t ahead = std::max(reach.peakFrames, reach.neighbourFrames);
    // Confidences and decisions on [lo, hi); the quietest level there reads
    // the peaks centred on [peakLo, hi).
    const int64_t lo = std::max<int64_t>(0, firstFrame - smoothing);
    const int64_t hi = std::min<int64_t>(frameCount, firstFrame + outCount + smoothing);
    const int64_t peakLo = std::max<int64_t>(0, lo - reach.loudnessFrames);
    const int64_t levelHi = std::min<int64_t>(frameCount, hi + ahead);

    const auto levelAt = [level](int64_t j) { return AmplitudeOf(level[j]); };
    const auto peakAt = [&work, peakLo](int64_t j) { return work.peaks[j - peakLo]; };
    RunningExtreme<true>(levelAt, std::max<int64_t>(0, peakLo - reach.peakFrames),
                         std::min<int64_t>(frameCount, hi + reach.peakFrames), reach.peakFrames, reach.peakFrames,
                         peakLo, hi, work.peaks, work.queue);
    RunningExtreme<true>(levelAt, peakLo, levelHi, reach.loudnessFrames, ahead, lo, hi, work.loudest, work.queue);
    RunningExtreme<false>(peakAt, peakLo, hi, reach.loudnessFrames, 0, lo, hi, work.quietest, work.queue);

    for (int64_t k = lo; k < hi; ++k) {
        FrameMeasures m;
        m.level = AmplitudeOf(level[k]);
        m.harmonic = AmplitudeOf(harmonic[k]);
        m.loudest = work.loudest[k - lo];
        m.quietest = work.quietest[k - lo];
        m.pitch = pitch[k];
        m.neighbours = 0;
        if (k > 0) m.nearPitch[m.neighbours++] = pitch[k - 1];
        if (k + 1 < frameCount) m.nearPitch[m.neighbours++] = pitch[k + 1];
        work.conf[k - lo] = FrameConfidence(m);
        work.decided[k - lo] = work.conf[k - lo] >= param.threshold ? 1 : 0;
    }
    SmoothDecisions(work.decided, hi - lo, reach);

    for (int64_t k = 0; k < outCount; ++k) {
        const int64_t i = firstFrame + k - lo;
        if (confidence) confidence[k] = work.conf[i];
        if (voiced) voiced[k] = work.decided[i];
    }
}

int32_t ComputeLiveVoicing(const int32_t* level, const int32_t* harmonic, const int32_t* pitch, int64_t frameCount,
                           int64_t firstFrame, int64_t outCount, const MKT_VoicingParam& param, double* confidence,
                           uint8_t* voiced) {
    if (outCount == 0 || (confidence == nullptr && voiced == nullptr)) return MKT_OK;
    const VoicingWorkSize size = VoicingWorkFor(ReachFor(param.sampleRate, param.frameStep), outCount);
    Buffer<double> peaks, loudest, quietest, conf;
    Buffer<uint8_t> decided;
    Buffer<int64_t> queue;
    if (!AllocBuffer(peaks, size.peakSpan) || !AllocBuffer(loudest, size.span) || !AllocBuffer(quietest, size.span) ||
        !AllocBuffer(conf, size.span) || !AllocBuffer(decided, size.span) || !AllocBuffer(queue, size.queue)) {
        return MKT_ERR_MEMORY;
    }
    const VoicingWork work = {peaks.get(), loudest.get(), quietest.get(), conf.get(), decided.get(), queue.get()};
    ComputeLiveVoicingWith(level, harmonic, pitch, frameCount, firstFrame, outCount, param, confidence, voiced, work);
    return MKT_OK;
}

}  // namespace mkt

// Chunk buffers and the margin they need. A chunk gives the same results as
// the whole sound when every read of every frame lands on the same samples
// and every clamp against the buffer's ends acts the same way.
#include "chunk_plan.h"

#include <cmath>

namespace morvik_cli {

// What one frame reads, in sample frames at the full rate, with P the period
// of the lowest frequency the analysis ever uses (see below):
// - the probe: a window of 23.76 periods of the probed frequency on a level
//   of rate / 2^j, j <= 7, centred on the frame; a window reaching before
//   the start is shifted to start at 0, so near the start it reaches up to
//   one full window past the centre. Rounding on the level adds at most
//   2^j samples at each side.
// - the waveform comparison: from 5 periods before the centre to 5 periods
//   of a pitch 5 cents lower after it, plus one sample.
// - the level window: the record's window or two periods of the pitch,
//   whichever is longer, shifted like the probe near the start; it is also
//   capped at the buffer length, which a chunk's buffer must not undercut.
// Every frequency analysed lies within a semitone below the grid's lowest
// note: spectrum bins reach half a semitone below it, the pitch search
// 62 cents and the waveform comparison 5 more.
// A margin of one full probe window (or level window) on each side covers
// all of this. Where a chunk's buffer would then reach either end of the
// sound, it is extended to that end, so that the clamps at the ends act on
// the same samples as for the whole sound.
int64_t ReadMargin(const ReadReach& reach) {
    const double rate = reach.sampleRate;
    const double lowestHz = reach.refFreq * std::pow(2.0, (reach.lowestNote - 1 - 69) / 12.0);
    const double period = rate / lowestHz;
    double levelWindow;
    if (reach.levelWindow > 0) {
        levelWindow = std::ceil(rate / reach.levelWindow);
    } else {
        levelWindow = -static_cast<double>(reach.levelWindow);
    }
    if (levelWindow < 2.0 * period + 1.0) levelWindow = 2.0 * period + 1.0;
    double reach0 = 23.76 * period + 2.0 * kChunkAlignment;
    if (reach0 < 5.1 * period + 2.0) reach0 = 5.1 * period + 2.0;
    if (reach0 < levelWindow + 2.0) reach0 = levelWindow + 2.0;
    const double margin = std::ceil(reach0 * 1.01) + kChunkAlignment;
    // Beyond any sound the library takes: the chunk then is the whole sound.
    if (!(margin < 4e18)) return INT64_C(4000000000000000000);
    return static_cast<int64_t>(margin);
}

Chunk PlanChunk(const FrameRun& run, int64_t margin, int64_t firstFrame, int64_t frameCount) {
    const int64_t firstCentre = run.firstCentre + firstFrame * run.step;
    const int64_t lastCentre = firstCentre + (frameCount - 1) * run.step;
    const int64_t lowCentre = firstCentre < lastCentre ? firstCentre : lastCentre;
    const int64_t highCentre = firstCentre < lastCentre ? lastCentre : firstCentre;

    int64_t start = lowCentre - margin;
    if (start <= 0) {
        start = 0;
    } else {
        start -= start % kChunkAlignment;  // start > 0: rounds down
    }
    int64_t end = highCentre + margin + 1;
    if (end >= run.totalSamples || end < highCentre) end = run.totalSamples;
    return Chunk{firstFrame, frameCount, start, end, firstCentre - start};
}

}  // namespace morvik_cli

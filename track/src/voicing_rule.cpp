// The voicing rule over a run of frames: confidences from the core's
// per-frame outputs, then the decision against the threshold with short
// gaps filled and short voiced runs removed. Working buffers, all taken
// before the first frame: peak levels, the loudest and quietest levels,
// confidences and decisions of the range plus its margins, and one index
// queue for the running extremes.
#include "voicing_rule.h"

#include <algorithm>

#include "running_extreme.h"
#include "track_alloc.h"
#include "track_numeric.h"

namespace mkt {

namespace {

// The parameters of the rule (docs/voicing.md), each with its physical meaning.
constexpr double kLoudnessReachSeconds = 3.0;  // loudest and quietest level: within +-3 s of the frame
constexpr double kPeakReachSeconds = 0.020;    // the quietest level is of peaks over +-20 ms
constexpr double kRelativeFloor = 0.01;        // 40 dB below the loudest level
constexpr double kAbsoluteFloor = 20.7;        // -70 dB of full scale (65535 x 10^(-70/20))
constexpr double kAboveQuietest = 2.0;         // 6 dB above the quietest level ...
constexpr double kStrongHarmonic = 0.45;       // ... unless the harmonic sum is 45 % of the level
constexpr double kHarmonicFloor = 0.30;        // harmonic sum at least 30 % of the peak level
constexpr double kHarmonicCeiling = 1.5;       // and at most 150 % of it
constexpr double kSteadyCents = 50.0;          // pitch within 50 cents of an adjacent frame's
constexpr double kBelowTailCents = 1250.0;     // a tail's frame more than an octave (and 50 cents) below its
                                               // release's pitch: the bass heard through the rest
constexpr double kHarmonicAboveFloor = 4.0;    // partials 12 dB above the quietest harmonic sum are above the noise
constexpr double kFallSeconds = 0.200;         // a release: 6 dB below the loudest level of the 200 ms before ...
constexpr double kHeldSeconds = 0.150;         // ... after 150 ms held, at the pitch of the frame 150 ms before
constexpr double kFallRatio = 2.0;
constexpr double kHeldRatio = 1.4125375446227544;  // ... which held within 3 dB (10^(3/20)) before ...
constexpr double kFallAheadSeconds = 0.100;    // ... with no rise over the 100 ms after
constexpr double kHeldBeforeSeconds = 0.300;   // ... and no level 3 dB above it over the 300 ms before
constexpr double kLongHeldRatio = 2.0;         // a note whose level stays within 6 dB below the held span over
                                               // those 300 ms too has been held long: its envelope may swing
constexpr double kRiseAgain = 1.4125375446227544;  // 10^(3/20): a rise that ends a release's tail
constexpr double kTailDepth = 3.1622776601683795;  // a tail 10 dB (10^(10/20)) below the level before its release ...
constexpr double kTailSettleSeconds = 0.100;   // ... and 100 ms after it is unvoiced
constexpr double kTailSeconds = 1.0;           // a tail is followed for at most 1 s ...
constexpr double kTailHeldSeconds = 0.100;     // ... until the level holds within 0.5 dB for 100 ms (a new note)
constexpr double kTailHeldRatio = 1.0592537251772889;  // 10^(0.5/20)
constexpr double kHitJump = 5.623413251903491;  // a hit: the level 15 dB (10^(15/20)) above the loudest of the 40 ms before ...
constexpr double kHitSeconds = 0.030;          // ... broadband (harmonic share under 30 %) over 30 ms from it;
constexpr double kRingSeconds = 0.300;         // its ring, for at most 300 ms while it falls 3 dB ...
constexpr double kRingStepSeconds = 0.050;     // ... in each 50 ms (60 dB/s), needs a strong harmonic share
constexpr double kRingStep = 1.4125375446227544;  // 10^(3/20)
constexpr double kCarrySeconds = 0.200;        // a strike within 200 ms after a tone ...
constexpr double kCarryHeldSeconds = 0.050;    // ... that held its pitch and level for 50 ms ...
constexpr double kCarryStepSeconds = 0.010;    // ... (read every 10 ms) ...
constexpr double kCarryHeldRatio = 1.1885022274370185;  // ... within 1.5 dB (10^(1.5/20)) ...
constexpr double kStrikeLeast = 1.1885022274370185;     // ... raises the level by 1.5 dB ...
constexpr double kStrikeMost = 2.8183829312644537;      // ... to 9 dB (10^(9/20)) ...
constexpr double kCarriedHarmonic = 1.4125375446227544;  // ... while the harmonic sum rises at most 3 dB ...
constexpr double kCarriedHarmonicFall = 1.1885022274370185;  // ... and falls at most 1.5 dB
constexpr double kMelodySeconds = 1.0;         // a tone more than an octave and a fifth below a louder one ...
constexpr double kBelowMelodyCents = 1850.0;   // ... (1900 cents, less the steadiness limit) within +-1 s
constexpr double kBelowMelodyRatio = 2.0;      // ... and 6 dB below it is an accompaniment, not the melody
constexpr double kNoiseShare = 0.15;           // noise has a harmonic share of 10-20 %: none as low within +-3 s ...
                                               // ... and no noise floor lies under the frame
constexpr double kGapSeconds = 0.030;          // unvoiced gaps under 30 ms are filled
constexpr double kMinRunSeconds = 0.050;       // voiced runs under 50 ms are removed
constexpr int64_t kNeighbourFrames = 1;        // the steadiness compares the adjacent frames

// A soft step in the ratio x of a measure to its floor: 0.5 at the floor,
// x^8 / (1 + x^8): 0.1 at 0.76 times the floor (-2.4 dB), 0.9 at 1.32
// times it (+2.4 dB). Only products and a quotient, so the value is the
// same on every platform.
double SoftStep(double x) {
    if (!(x > 0.0)) return 0.0;  // also NaN
    if (x >= 1e4) return 1.0;    // x^8 would swamp the 1 anyway; no overflow
    const double x2 = x * x;
    const double x4 = x2 * x2;
    const double x8 = x4 * x4;
    return x8 / (1.0 + x8);
}

// a / b for amplitudes: 0 / 0 is 0, a / 0 is "far above".
double Ratio(double a, double b) {
    if (b > 0.0) return a / b;
    return a > 0.0 ? 1e9 : 0.0;
}

// Closeness of two pitches: 1 for equal ones, 0.5 at kSteadyCents apart.
double PitchCloseness(int32_t a, int32_t b) {
    const double apart = static_cast<double>(a) - static_cast<double>(b);  // exact in double
    const double distance = apart < 0.0 ? -apart : apart;
    if (distance == 0.0) return 1.0;
    return SoftStep(kSteadyCents / distance);
}

// For every k in [from, to): the largest (or smallest) of value(j) over
// j in [k - back, k + ahead] clipped to [valueLo, valueHi), 0 where that
// is empty. The queue holds candidate indices, their values strictly
// ordered from head to tail.
template <bool kLargest, typename Value>
void WindowExtreme(const Value& value, int64_t valueLo, int64_t valueHi, int64_t back, int64_t ahead, int64_t from,
                   int64_t to, double* out, int64_t* queue) {
    int64_t head = 0, tail = 0, next = std::max(valueLo, from - back);
    for (int64_t k = from; k < to; ++k) {
        const int64_t windowEnd = std::min(valueHi, k + ahead + 1);
        for (; next < windowEnd; ++next) {
            const double v = value(next);
            while (tail > head && (kLargest ? value(queue[tail - 1]) <= v : value(queue[tail - 1]) >= v)) --tail;
            queue[tail++] = next;
        }
        while (head < tail && queue[head] < k - back) ++head;
        out[k - from] = head < tail ? value(queue[head]) : 0.0;
    }
}

// The frames a call works on: confidences and decisions are needed on
// [lo, hi), and the loudest and quietest levels there read peaks on
// [peakLo, peakHi).
struct CallSpans {
    int64_t lo, hi, peakLo, peakHi;
};

CallSpans SpansFor(const VoicingReach& reach, int64_t frameCount, int64_t firstFrame, int64_t outCount) {
    const int64_t smoothing = reach.gapFrames + reach.minRunFrames;
    CallSpans s;
    s.lo = std::max<int64_t>(0, firstFrame - smoothing);
    s.hi = std::min<int64_t>(frameCount, firstFrame + outCount + smoothing);
    s.peakLo = std::max<int64_t>(0, s.lo - reach.loudnessFrames);
    s.peakHi = std::min<int64_t>(frameCount, s.hi + reach.loudnessFrames);
    return s;
}

// The loudest level of frames [j - back, j] (clipped at the first frame):
// the envelope a release is read on, over jitter of the level between
// frames.
double EnvelopeAt(const int32_t* level, int64_t j, int64_t back) {
    double e = 0.0;
    for (int64_t i = std::max<int64_t>(0, j - back); i <= j; ++i) e = std::max(e, AmplitudeOf(level[i]));
    return e;
}

// Whether the level of frames [j - frames + 1, j] holds within the tail's
// held ratio: a held note, not a room's tail.
bool LevelHeld(const int32_t* level, int64_t j, int64_t frames) {
    if (j - frames + 1 < 0) return false;
    double most = 0.0, least = 65536.0;
    for (int64_t i = j - frames + 1; i <= j; ++i) {
        most = std::max(most, AmplitudeOf(level[i]));
        least = std::min(least, AmplitudeOf(level[i]));
    }
    return least > 0.0 && most <= least * kTailHeldRatio;
}

}  // namespace

// For every frame k in [lo, hi): the loudest level before the release
// whose tail k is in, or 0 (also in the settling reach after the release).
// The envelope of a frame is the loudest level of the twice peak reach
// ending at it. A release at frame j: the level 6 dB below the loudest of
// the fall reach before j, where the envelope held within 3 dB over the
// held reach before that (and the level of its last frame too: a fade
// from an attack is no held level; or that frame's envelope, where the
// level stayed within 6 dB below the span over the held-before reach before
// it: a long note that swings) and no level lies 3 dB above it over the fall
// reach before j or the held-before reach before the held span (the held
// level is the note's own, not a pause in a decay after its attack), and
// no rise over the fall-ahead reach after j. Its tail runs on from j while
// the envelope does not rise 3 dB above its lowest since j, the pitch stays
// the release's or lies more than an octave below it (an accompaniment's
// bass heard through the melody's rest; a tail ends where a frame and the
// one before it both lie elsewhere), and the level does not hold within 0.5 dB over the tail-held
// reach (a new, quieter note), for at most the tail reach from j. A
// release found inside a tail continues it, with its first release and the
// louder of the two levels before them. A release holds the pitch of the
// frame the held reach before it.
void ReleasedFrom(const int32_t* level, const int32_t* pitch, int64_t frameCount, const VoicingReach& reach,
                  int64_t lo, int64_t hi, const VoicingWork& work) {
    const auto levelAt = [level](int64_t j) { return AmplitudeOf(level[j]); };
    const int64_t envelopeBack = 2 * reach.peakFrames;
    const auto envelopeAt = [level, envelopeBack](int64_t j) { return EnvelopeAt(level, j, envelopeBack); };
    // The pitch of a tail stays that of the held note (within the
    // steadiness limit): a new note is no tail.
    const auto samePitch = [pitch](int64_t a, int64_t b) {
        const double apart = static_cast<double>(pitch[a]) - static_cast<double>(pitch[b]);
        return apart <= kSteadyCents && apart >= -kSteadyCents;
    };
    const auto tailPitch = [&](int64_t a, int64_t release) {
        return samePitch(a, release) ||
               static_cast<double>(pitch[a]) < static_cast<double>(pitch[release]) - kBelowTailCents;
    };
    const int64_t first = std::max<int64_t>(0, lo - reach.tailFrames);
    const int64_t fall = reach.fallFrames, held = reach.heldFrames;
    WindowExtreme<true>(levelAt, 0, frameCount, fall, -1, first, hi, work.fallenFrom, work.queue);
    WindowExtreme<true>(levelAt, 0, frameCount, -1, reach.fallAheadFrames, first, hi, work.aheadLoudest, work.queue);
    WindowExtreme<true>(envelopeAt, 0, frameCount, fall + held, -fall - 1, first, hi, work.heldLoudest, work.queue);
    WindowExtreme<false>(envelopeAt, 0, frameCount, fall + held, -fall - 1, first, hi, work.heldQuietest, work.queue);
    // No level 3 dB above the held one over the held-before reach before
    // the held span (read only where every other condition holds).
    const auto ownLevel = [&](int64_t j, double heldLevel) {
        const int64_t from = std::max<int64_t>(0, j - fall - held - reach.heldBeforeFrames);
        for (int64_t i = from; i < j - fall - held; ++i) {
            if (AmplitudeOf(level[i]) > heldLevel * kHeldRatio) return false;
        }
        return true;
    };
    // No level 6 dB below the held span's quietest envelope over the
    // held-before reach before it: a note held that long, whose level may
    // swing frame by frame (vibrato, a room's beats), so that the span's
    // last frame is read on the envelope (a plucked note's short plateau
    // after its attack is no held level).
    const auto heldLong = [&](int64_t j, double heldQuietest) {
        const int64_t from = std::max<int64_t>(0, j - fall - held - reach.heldBeforeFrames);
        for (int64_t i = from; i < j - fall - held; ++i) {
            if (AmplitudeOf(level[i]) * kLongHeldRatio < heldQuietest) return false;
        }
        return true;
    };
    int64_t release = -1;
    double from = 0.0, lowest = 0.0;
    for (int64_t j = first; j < hi; ++j) {
        const size_t i = static_cast<size_t>(j - first);
        const double here = levelAt(j);
        const double envelope = envelopeAt(j);
        const bool heldSpan = j - fall - held >= 0 && work.heldQuietest[i] > 0.0 &&
                              work.heldLoudest[i] <= work.heldQuietest[i] * kHeldRatio &&
                              work.heldLoudest[i] * kHeldRatio >= work.fallenFrom[i];
        const bool wasHeld = heldSpan && (levelAt(j - fall - 1) * kHeldRatio >= work.heldLoudest[i] ||
                                          (envelopeAt(j - fall - 1) * kHeldRatio >= work.heldLoudest[i] &&
                                           heldLong(j, work.heldQuietest[i])));
        if (wasHeld && here * kFallRatio <= work.fallenFrom[i] && work.aheadLoudest[i] <= here &&
            samePitch(j, j - held) && ownLevel(j, work.heldLoudest[i])) {
            if (release >= 0) {
                // Found again inside a tail (the frames after a release that
                // still see the held span, a fall further down): the tail goes
                // on from its first release, against the louder level before.
                from = std::max(from, work.fallenFrom[i]);
                lowest = std::min(lowest, envelope);
            } else {
                release = j;
                from = work.fallenFrom[i];
                lowest = envelope;
            }
        } else if (release >= 0) {
            if (j - release > reach.tailFrames || envelope >= lowest * kRiseAgain ||
                (!tailPitch(j, release) && !tailPitch(j - 1, release)) ||
                LevelHeld(level, j, reach.tailHeldFrames)) {
                release = -1;
            } else {
                lowest = std::min(lowest, envelope);
            }
        }
        if (j >= lo) work.releasedFrom[j - lo] = release >= 0 && j - release >= reach.tailSettleFrames ? from : 0.0;
    }
}

// For every frame k in [lo, hi): whether it rings on after a broadband
// hit. A hit at frame h: the level 15 dB above the loudest of the
// twice peak reach before it, and the harmonic share under the harmonic
// floor on it and on the frames of the hit reach after it (a drum's
// strike: noise, no partials); found at the last of those frames. Its ring
// runs from there for at most the ring reach while the level stays at or
// below the hit's (the loudest of its frames) and falls 3 dB in each whole
// ring step since the hit; a
// frame rings unless its pitch is that of the frame the peak reach before
// the hit, where a tone held its pitch (that frame and the one before it
// steady, each with a harmonic share within the floor and the ceiling): a
// melody that goes on through the hit. The latest hit wins.
void HitRings(const int32_t* level, const int32_t* harmonic, const int32_t* pitch, const VoicingReach& reach,
              int64_t lo, int64_t hi, const VoicingWork& work) {
    const auto levelAt = [level](int64_t j) { return AmplitudeOf(level[j]); };
    const auto broadband = [&](int64_t j) {
        return AmplitudeOf(harmonic[j]) < levelAt(j) * kHarmonicFloor;
    };
    const auto samePitch = [pitch](int64_t a, int64_t b) {
        const double apart = static_cast<double>(pitch[a]) - static_cast<double>(pitch[b]);
        return apart <= kSteadyCents && apart >= -kSteadyCents;
    };
    // A harmonic share within the harmonic floor and ceiling: a tone (the
    // long probe windows of a near-silent frame hear the hit ahead of it).
    const auto tone = [&](int64_t j) {
        const double h = AmplitudeOf(harmonic[j]), l = levelAt(j);
        return h >= l * kHarmonicFloor && h <= l * kHarmonicCeiling && l > 0.0;
    };
    const int64_t span = reach.hitFrames;  // the hit's frames: h .. h + span - 1
    const int64_t before = 2 * reach.peakFrames;
    const int64_t first = std::max<int64_t>(0, lo - reach.ringFrames - span);
    int64_t hit = -1, melody = -1;
    double hitLevel = 0.0;
    for (int64_t j = first; j < hi; ++j) {
        // A hit at h = j - span + 1, found now.
        const int64_t h = j - span + 1;
        bool found = h - before >= 0;
        if (found) {
            double prior = 0.0;
            for (int64_t i = h - before; i < h; ++i) prior = std::max(prior, levelAt(i));
            found = levelAt(h) >= prior * kHitJump && levelAt(h) > 0.0;
            for (int64_t i = h; found && i <= j; ++i) found = broadband(i);
        }
        if (found) {
            hit = h;
            hitLevel = 0.0;
            for (int64_t i = h; i <= j; ++i) hitLevel = std::max(hitLevel, levelAt(i));
            const int64_t b = h - reach.peakFrames;
            melody = b >= 1 && samePitch(b, b - 1) && tone(b) && tone(b - 1) ? b : -1;
        } else if (hit >= 0 && (j - hit > reach.ringFrames || levelAt(j) > hitLevel)) {
            hit = -1;
        }
        if (j < lo) continue;
        bool rings = false;
        if (hit >= 0) {
            double limit = hitLevel;
            for (int64_t steps = (j - hit) / reach.ringStepFrames; steps > 0; --steps) limit /= kRingStep;
            rings = levelAt(j) <= limit && !(melody >= 0 && samePitch(j, melody));
        }
        work.inHitRing[j - lo] = rings ? 1 : 0;
    }
}

VoicingReach ReachFor(int32_t rate, int32_t step) {
    constexpr int32_t kLimit = INT32_MAX / 8;  // keeps every sum of reaches within int32
    VoicingReach reach;
    reach.loudnessFrames = FramesCovering(kLoudnessReachSeconds, rate, step, kLimit);
    reach.peakFrames = FramesCovering(kPeakReachSeconds, rate, step, kLimit);
    reach.neighbourFrames = kNeighbourFrames;
    reach.fallFrames = FramesCovering(kFallSeconds, rate, step, kLimit);
    reach.heldFrames = FramesCovering(kHeldSeconds, rate, step, kLimit);
    reach.fallAheadFrames = FramesCovering(kFallAheadSeconds, rate, step, kLimit);
    reach.tailFrames = FramesCovering(kTailSeconds, rate, step, kLimit);
    reach.heldBeforeFrames = FramesCovering(kHeldBeforeSeconds, rate, step, kLimit);
    reach.tailSettleFrames = FramesCovering(kTailSettleSeconds, rate, step, kLimit);
    reach.tailHeldFrames = FramesCovering(kTailHeldSeconds, rate, step, kLimit);
    reach.hitFrames = FramesCovering(kHitSeconds, rate, step, kLimit);
    reach.ringFrames = FramesCovering(kRingSeconds, rate, step, kLimit);
    reach.ringStepFrames = FramesCovering(kRingStepSeconds, rate, step, kLimit);
    reach.carryFrames = FramesCovering(kCarrySeconds, rate, step, kLimit);
    reach.carryHeldFrames = FramesCovering(kCarryHeldSeconds, rate, step, kLimit);
    reach.carryStepFrames = FramesCovering(kCarryStepSeconds, rate, step, kLimit);
    reach.melodyFrames = FramesCovering(kMelodySeconds, rate, step, kLimit);
    reach.gapFrames = FramesCovering(kGapSeconds, rate, step, kLimit);
    reach.minRunFrames = FramesCovering(kMinRunSeconds, rate, step, kLimit);
    return reach;
}

int64_t ContextFrames(const VoicingReach& reach) {
    // The release's reaches (1.69 s back and 0.1 s ahead), a ring's and a
    // strike's (0.37 and 0.25 s back) and the melody's (1 s on each side)
    // lie within the loudness reach of 3 s at any rate and hop, so they add
    // nothing.
    return reach.loudnessFrames + reach.peakFrames + reach.neighbourFrames + reach.gapFrames + reach.minRunFrames;
}

// The harmonic sum at least 30 % of the peak level.
double HarmonicShareCue(const FrameMeasures& m) { return SoftStep(Ratio(m.harmonic, m.level * kHarmonicFloor)); }

double PlausibleShareCue(const FrameMeasures& m) { return SoftStep(Ratio(m.level * kHarmonicCeiling, m.harmonic)); }

double LoudnessCue(const FrameMeasures& m) { return SoftStep(Ratio(m.level, m.loudest * kRelativeFloor)); }

// 6 dB above the quietest level, a strong harmonic share, or partials
// 12 dB above the quietest harmonic sum (a tone sinking into the floor).
double AboveNoiseCue(const FrameMeasures& m) {
    return std::max({SoftStep(Ratio(m.level, m.quietest * kAboveQuietest)),
                     SoftStep(Ratio(m.harmonic, m.level * kStrongHarmonic)),
                     SoftStep(Ratio(m.harmonic, m.quietestHarmonic * kHarmonicAboveFloor))});
}

double SteadinessCue(const FrameMeasures& m) {
    double steady = 0.0;
    for (int32_t i = 0; i < m.neighbours; ++i) steady = std::max(steady, PitchCloseness(m.pitch, m.nearPitch[i]));
    return steady;
}

double AudibilityCue(const FrameMeasures& m) { return SoftStep(m.level / kAbsoluteFloor); }

// In the tail of a release (ReleasedFrom), from 100 ms after it: 10 dB
// below the level before the release it is the room's reverberation after
// the note, not the note.
double FreeFallCue(const FrameMeasures& m) {
    if (!(m.releasedFrom > 0.0)) return 1.0;
    return SoftStep(Ratio(m.level * kTailDepth, m.releasedFrom));
}

// In the ring of a broadband hit (HitRings): the harmonic share at least
// 45 %; a drum's ring is pitched, but its partials are weak beside the
// noise of the strike still sounding.
double HitRingCue(const FrameMeasures& m) {
    if (!m.inHitRing) return 1.0;
    return SoftStep(Ratio(m.harmonic, m.level * kStrongHarmonic));
}

// No frame within the loudness reach with a harmonic share as low as
// noise's: the music fills the reach, no noise floor shows between its
// notes, and a quiet held or decaying note is the quietest level there
// itself. It stands in for "above the noise" (FrameConfidence).
double NoNoiseNearbyCue(const FrameMeasures& m) { return SoftStep(m.leastShare / kNoiseShare); }

// Under a strike over a held tone (CarriedLevelAt): the harmonic sum at
// least 30 % of the tone's level before the strike. The strike's broadband
// noise adds to the peak level while the tone's partials go on.
double CarriedShareCue(const FrameMeasures& m) {
    if (!(m.carriedLevel > 0.0)) return 0.0;
    return SoftStep(Ratio(m.harmonic, m.carriedLevel * kHarmonicFloor));
}

// A tone is held at frame j when its harmonic share lies within the floor
// and the ceiling and, over the held reach before it (read every carry
// step, so the work stays bounded however fine the frames), each frame's
// does too, with its pitch within 50 cents and its level within 1.5 dB of
// frame j's. Frame k is struck over the tone of the latest frame j within
// the carry reach before k that lies within 50 cents of k's pitch, has a
// tone's share and is held, when the loudest level since j lies at least
// 1.5 dB above j's, k's own level above j's and at most 9 dB above it,
// and k's harmonic sum at most 3 dB above j's and 1.5 dB below it: a drum
// 6-12 dB below the melody raises the level with its noise (and the probes'
// sums a little) while the melody's partials go on. A tone that rose or swung (a hit's own onset, heard early by the
// long probe windows, or beating partials) holds no level; a release's
// tail falls below the tone's level; a strike 9 dB above the tone buries
// it.
double CarriedLevelAt(const int32_t* level, const int32_t* harmonic, const int32_t* pitch, const VoicingReach& reach,
                      int64_t k) {
    const auto near = [pitch](int64_t a, int64_t b) {
        const double apart = static_cast<double>(pitch[a]) - static_cast<double>(pitch[b]);
        return apart <= kSteadyCents && apart >= -kSteadyCents;
    };
    const auto tone = [level, harmonic](int64_t j) {
        const double h = AmplitudeOf(harmonic[j]), l = AmplitudeOf(level[j]);
        return l > 0.0 && h >= l * kHarmonicFloor && h <= l * kHarmonicCeiling;
    };
    const int64_t held = reach.carryHeldFrames;
    for (int64_t j = k - 1; j >= held && j >= k - reach.carryFrames; --j) {
        if (!tone(j) || !near(j, k)) continue;
        const double l = AmplitudeOf(level[j]);
        bool holds = true;
        for (int64_t i = j - held; holds && i < j; i += reach.carryStepFrames) {
            const double li = AmplitudeOf(level[i]);
            holds = tone(i) && near(i, j) && li <= l * kCarryHeldRatio && li * kCarryHeldRatio >= l;
        }
        if (!holds) continue;
        const double lk = AmplitudeOf(level[k]), hk = AmplitudeOf(harmonic[k]), h = AmplitudeOf(harmonic[j]);
        double strike = lk;  // the loudest level since the tone
        for (int64_t i = j + 1; i < k; ++i) strike = std::max(strike, AmplitudeOf(level[i]));
        const bool struck = strike >= l * kStrikeLeast && lk > l && lk <= l * kStrikeMost &&
                            hk <= h * kCarriedHarmonic && hk * kCarriedHarmonicFall >= h;
        return struck ? l : 0.0;
    }
    return 0.0;
}

// More than an octave and a fifth below a louder tone within +-1 s, and
// 6 dB below it: an accompaniment (a bass line, the low notes of chords)
// heard through the melody's rest, or a low drum's ring under it; melodies
// seldom leap that far, and an accompaniment is mixed below the melody.
double BelowMelodyCue(const FrameMeasures& m) {
    if (!(m.louderAbove > 0.0)) return 1.0;
    return SoftStep(Ratio(m.level * kBelowMelodyRatio, m.louderAbove));
}

double LoudestToneAbove(const int32_t* level, const int32_t* harmonic, const int32_t* pitch, int64_t frameCount,
                        int64_t k, int64_t back, int64_t ahead) {
    const double above = static_cast<double>(pitch[k]) + kBelowMelodyCents;  // exact in double
    double loudest = 0.0;
    const int64_t to = std::min(frameCount - 1, k + ahead);
    for (int64_t j = std::max<int64_t>(0, k - back); j <= to; ++j) {
        const double l = AmplitudeOf(level[j]), h = AmplitudeOf(harmonic[j]);
        if (l > loudest && h >= l * kHarmonicFloor && h <= l * kHarmonicCeiling &&
            static_cast<double>(pitch[j]) > above) {
            loudest = l;
        }
    }
    return loudest;
}

double HarmonicShareAt(const int32_t* level, const int32_t* harmonic, int64_t j) {
    const double l = AmplitudeOf(level[j]);
    return l > 0.0 ? AmplitudeOf(harmonic[j]) / l : 0.0;
}

double FrameConfidence(const FrameMeasures& m) {
    if (!(m.level > 0.0)) return 0.0;
    // The weakest cue decides; each is 0.5 at its own floor.
    return std::min({LoudnessCue(m), AudibilityCue(m), std::max(HarmonicShareCue(m), CarriedShareCue(m)),
                     PlausibleShareCue(m),
                     std::max(AboveNoiseCue(m), NoNoiseNearbyCue(m)), SteadinessCue(m), FreeFallCue(m),
                     HitRingCue(m), BelowMelodyCue(m)});
}

VoicingWorkSize VoicingWorkFor(const VoicingReach& reach, int64_t outCount) {
    const int64_t smoothing = reach.gapFrames + reach.minRunFrames;
    VoicingWorkSize size;
    size.span = static_cast<size_t>(outCount + 2 * smoothing);
    size.peakSpan = size.span + 2 * static_cast<size_t>(reach.loudnessFrames);
    size.tailSpan = size.span + static_cast<size_t>(reach.tailFrames);
    size.queue = size.peakSpan + 2 * static_cast<size_t>(reach.peakFrames) + 1;
    return size;
}

void SmoothDecisions(uint8_t* decided, int64_t n, const VoicingReach& reach) {
    // Fill unvoiced gaps shorter than gapFrames that have voiced frames on
    // both sides (a gap reaching the end of the frames is left alone).
    for (int64_t i = 0; i < n;) {
        int64_t end = i;
        while (end < n && decided[end] == decided[i]) ++end;
        if (!decided[i] && i > 0 && end < n && end - i < reach.gapFrames) {
            for (int64_t j = i; j < end; ++j) decided[j] = 1;
        }
        i = end;
    }
    // Remove voiced runs shorter than minRunFrames.
    for (int64_t i = 0; i < n;) {
        int64_t end = i;
        while (end < n && decided[end] == decided[i]) ++end;
        if (decided[i] && end - i < reach.minRunFrames) {
            for (int64_t j = i; j < end; ++j) decided[j] = 0;
        }
        i = end;
    }
}

int32_t ComputeVoicing(const int32_t* level, const int32_t* harmonic, const int32_t* pitch, int64_t frameCount,
                       int64_t firstFrame, int64_t outCount, const MKT_VoicingParam& param, double* confidence,
                       uint8_t* voiced) {
    if (outCount == 0 || (confidence == nullptr && voiced == nullptr)) return MKT_OK;
    const VoicingReach reach = ReachFor(param.sampleRate, param.frameStep);
    // The spans this call needs (no more than VoicingWorkFor's bound).
    const CallSpans spans = SpansFor(reach, frameCount, firstFrame, outCount);
    const size_t span = static_cast<size_t>(spans.hi - spans.lo);
    const size_t peakSpan = static_cast<size_t>(spans.peakHi - spans.peakLo);

    // The release measure's frames: from the tail reach before the span (no
    // more, however fine the frames; VoicingWorkFor's bound is a stream's).
    const size_t tailSpan = static_cast<size_t>(spans.hi - std::max<int64_t>(0, spans.lo - reach.tailFrames));
    Buffer<double> peaks, loudest, quietest, conf, harmonicPeaks, quietestHarmonic, releasedFrom, fallenFrom,
        aheadLoudest, heldLoudest, heldQuietest, leastShare;
    Buffer<uint8_t> decided, inHitRing;
    Buffer<int64_t> queue;
    if (!AllocBuffer(peaks, peakSpan) || !AllocBuffer(loudest, span) || !AllocBuffer(quietest, span) ||
        !AllocBuffer(conf, span) || !AllocBuffer(decided, span) ||
        !AllocBuffer(queue, peakSpan + 2 * static_cast<size_t>(reach.peakFrames) + 1) ||
        !AllocBuffer(harmonicPeaks, peakSpan) || !AllocBuffer(quietestHarmonic, span) ||
        !AllocBuffer(releasedFrom, span) || !AllocBuffer(fallenFrom, tailSpan) ||
        !AllocBuffer(aheadLoudest, tailSpan) || !AllocBuffer(heldLoudest, tailSpan) ||
        !AllocBuffer(heldQuietest, tailSpan) || !AllocBuffer(leastShare, span) || !AllocBuffer(inHitRing, span)) {
        return MKT_ERR_MEMORY;
    }
    const VoicingWork work = {peaks.get(),         loudest.get(),          quietest.get(),   conf.get(),
                              decided.get(),       queue.get(),            harmonicPeaks.get(),
                              quietestHarmonic.get(), releasedFrom.get(), fallenFrom.get(),
                              aheadLoudest.get(),  heldLoudest.get(),      heldQuietest.get(),
                              leastShare.get(), inHitRing.get()};
    ComputeVoicingWith(level, harmonic, pitch, frameCount, firstFrame, outCount, param, confidence, voiced, work);
    return MKT_OK;
}

void ComputeVoicingWith(const int32_t* level, const int32_t* harmonic, const int32_t* pitch, int64_t frameCount,
                        int64_t firstFrame, int64_t outCount, const MKT_VoicingParam& param, double* confidence,
                        uint8_t* voiced, const VoicingWork& work) {
    if (outCount == 0 || (confidence == nullptr && voiced == nullptr)) return;
    const VoicingReach reach = ReachFor(param.sampleRate, param.frameStep);
    const CallSpans spans = SpansFor(reach, frameCount, firstFrame, outCount);
    const int64_t lo = spans.lo, hi = spans.hi, peakLo = spans.peakLo, peakHi = spans.peakHi;
    double* const peaks = work.peaks;
    double* const loudest = work.loudest;
    double* const quietest = work.quietest;
    double* const conf = work.conf;
    uint8_t* const decided = work.decided;
    int64_t* const queue = work.queue;

    const auto levelAt = [level](int64_t j) { return AmplitudeOf(level[j]); };
    const auto harmonicAt = [harmonic](int64_t j) { return AmplitudeOf(harmonic[j]); };
    const auto peakAt = [&peaks, peakLo](int64_t j) { return peaks[j - peakLo]; };
    const auto harmonicPeakAt = [&work, peakLo](int64_t j) { return work.harmonicPeaks[j - peakLo]; };
    // Peaks: the largest level (and harmonic sum) within +-peakFrames; then
    // the loudest level and the quietest peaks within +-loudnessFrames of
    // each frame; the loudest level of the fall reach before each frame and
    // of the frames just after it.
    const int64_t peakValuesLo = std::max<int64_t>(0, peakLo - reach.peakFrames);
    const int64_t peakValuesHi = std::min<int64_t>(frameCount, peakHi + reach.peakFrames);
    RunningExtreme<true>(levelAt, peakValuesLo, peakValuesHi, reach.peakFrames, reach.peakFrames, peakLo, peakHi, peaks,
                         queue);
    RunningExtreme<true>(harmonicAt, peakValuesLo, peakValuesHi, reach.peakFrames, reach.peakFrames, peakLo, peakHi,
                         work.harmonicPeaks, queue);
    RunningExtreme<true>(levelAt, peakLo, peakHi, reach.loudnessFrames, reach.loudnessFrames, lo, hi, loudest, queue);
    RunningExtreme<false>(peakAt, peakLo, peakHi, reach.loudnessFrames, reach.loudnessFrames, lo, hi, quietest,
                          queue);
    RunningExtreme<false>(harmonicPeakAt, peakLo, peakHi, reach.loudnessFrames, reach.loudnessFrames, lo, hi,
                          work.quietestHarmonic, queue);
    const auto shareAt = [level, harmonic](int64_t j) { return HarmonicShareAt(level, harmonic, j); };
    RunningExtreme<false>(shareAt, peakLo, peakHi, reach.loudnessFrames, reach.loudnessFrames, lo, hi,
                          work.leastShare, queue);
    ReleasedFrom(level, pitch, frameCount, reach, lo, hi, work);
    HitRings(level, harmonic, pitch, reach, lo, hi, work);

    for (int64_t k = lo; k < hi; ++k) {
        FrameMeasures m;
        m.level = AmplitudeOf(level[k]);
        m.harmonic = AmplitudeOf(harmonic[k]);
        m.loudest = loudest[k - lo];
        m.quietest = quietest[k - lo];
        m.quietestHarmonic = work.quietestHarmonic[k - lo];
        m.releasedFrom = work.releasedFrom[k - lo];
        m.leastShare = work.leastShare[k - lo];
        m.inHitRing = work.inHitRing[k - lo] != 0;
        m.carriedLevel = CarriedLevelAt(level, harmonic, pitch, reach, k);
        m.louderAbove = LoudestToneAbove(level, harmonic, pitch, frameCount, k, reach.melodyFrames, reach.melodyFrames);
        m.pitch = pitch[k];
        m.neighbours = 0;
        if (k > 0) m.nearPitch[m.neighbours++] = pitch[k - 1];
        if (k + 1 < frameCount) m.nearPitch[m.neighbours++] = pitch[k + 1];
        conf[k - lo] = FrameConfidence(m);
        decided[k - lo] = conf[k - lo] >= param.threshold ? 1 : 0;
    }

    SmoothDecisions(decided, hi - lo, reach);

    for (int64_t k = 0; k < outCount; ++k) {
        const int64_t i = firstFrame + k - lo;
        if (confidence) confidence[k] = conf[i];
        if (voiced) voiced[k] = decided[i];
    }
}

}  // namespace mkt

// The excerpt plan: the frames between a start and an end a user gives, on
// the grid of the whole sound, and the frames and samples their analysis
// (with the voicing context) reads. Every time is refused by one named rule
// or rounded to whole sample frames as the hop is.
#include <algorithm>
#include <cmath>

#include "morvik_track.h"
#include "track_numeric.h"

namespace {

constexpr int64_t kSamplesLimit = int64_t{1} << 53;

bool IsTimeUnit(int32_t unit) {
    return unit == MKT_UNIT_SAMPLES || unit == MKT_UNIT_SECONDS || unit == MKT_UNIT_MILLISECONDS;
}

// unit's count in one second at rate (rate 0: only the time units).
double PerSecond(int32_t unit, double rate) {
    return unit == MKT_UNIT_SAMPLES ? rate : unit == MKT_UNIT_MILLISECONDS ? 1000.0 : 1.0;
}

// The rule a time breaks (0 for none), in the settings' order: NaN, a
// fraction of a sample, below 0, above most (infinities fail the range).
int32_t TimeRule(double v, int32_t unit, double most) {
    if (std::isnan(v)) return MKT_REFUSED_NOT_A_NUMBER;
    if (unit == MKT_UNIT_SAMPLES && std::isfinite(v) && v != mkt::FloorOf(v)) return MKT_REFUSED_NOT_WHOLE;
    if (v < 0.0) return MKT_REFUSED_TOO_SMALL;
    if (v > most) return MKT_REFUSED_TOO_LARGE;
    return 0;
}

// A checked time (0..1e9 s at a rate of 1 MHz at most) as sample frames
// at rate, rounded half up; below 2^53, so the conversion is exact.
int64_t SamplesOf(double v, int32_t unit, double rate) {
    const double whole = unit == MKT_UNIT_SAMPLES ? v : mkt::RoundHalfUp(v * rate / PerSecond(unit, rate));
    return mkt::WholeToInt64(whole);
}

// A count of sample frames as a time in unit at rate.
double TimeOf(int64_t samples, int32_t unit, double rate) {
    const double s = mkt::FrameIndexToDouble(samples);
    return unit == MKT_UNIT_SAMPLES ? s : s * PerSecond(unit, rate) / rate;
}

struct Plan {
    const MKT_ExcerptRequest& in;
    MKT_Excerpt& out;

    int32_t Refuse(int32_t code, int32_t field, double least, double most) {
        out = MKT_Excerpt{};
        out.field = field;
        out.least = least;
        out.most = most;
        return code;
    }
};

bool RequestIsValid(const MKT_ExcerptRequest& q) {
    const int32_t known = MKT_EXCERPT_END | MKT_EXCERPT_VOICING | MKT_EXCERPT_LIVE | MKT_EXCERPT_WITHOUT_SOUND;
    if ((q.flags & ~known) != 0 || q.reserved != 0) return false;
    if (!IsTimeUnit(q.startUnit) || ((q.flags & MKT_EXCERPT_END) != 0 && !IsTimeUnit(q.endUnit))) return false;
    if ((q.flags & MKT_EXCERPT_WITHOUT_SOUND) != 0) return true;
    if (q.sampleRate < 1 || q.sampleRate > MKT_SAMPLE_RATE_MAX || q.frameStep < 1) return false;
    if (q.totalSamples < 1 || q.totalSamples > kSamplesLimit) return false;
    return std::isfinite(q.refFreq) && q.refFreq > 0.0;
}

int32_t Run(Plan& p) {
    const MKT_ExcerptRequest& q = p.in;
    MKT_RunLimits limits;
    MKT_GetRunLimits(&limits);
    const bool soundKnown = (q.flags & MKT_EXCERPT_WITHOUT_SOUND) == 0;
    const bool endGiven = (q.flags & MKT_EXCERPT_END) != 0;
    // Without a rate a time in samples is bounded at the highest rate.
    const double rate = soundKnown ? q.sampleRate : MKT_SAMPLE_RATE_MAX;
    auto most = [&](int32_t unit) { return limits.timeMaxSeconds * PerSecond(unit, rate); };

    if (const int32_t rule = TimeRule(q.start, q.startUnit, most(q.startUnit))) {
        return p.Refuse(rule, MKT_FIELD_START, 0.0, most(q.startUnit));
    }
    if (endGiven) {
        if (const int32_t rule = TimeRule(q.end, q.endUnit, most(q.endUnit))) {
            return p.Refuse(rule, MKT_FIELD_END, 0.0, most(q.endUnit));
        }
        // Without a rate samples and times do not compare; an end of 0
        // lies at or before every start.
        const bool samplesBoth = q.startUnit == MKT_UNIT_SAMPLES && q.endUnit == MKT_UNIT_SAMPLES;
        const bool timesBoth = q.startUnit != MKT_UNIT_SAMPLES && q.endUnit != MKT_UNIT_SAMPLES;
        if (samplesBoth || timesBoth) {
            const double start = samplesBoth ? q.start : q.start / PerSecond(q.startUnit, 0.0) * PerSecond(q.endUnit, 0.0);
            if (!(q.end > start)) return p.Refuse(MKT_REFUSED_NOT_AFTER_START, MKT_FIELD_END, start, most(q.endUnit));
        } else if (!(q.end > 0.0)) {
            return p.Refuse(MKT_REFUSED_NOT_AFTER_START, MKT_FIELD_END, 0.0, most(q.endUnit));
        }
    }
    if (!soundKnown) {
        p.out = MKT_Excerpt{};
        return MKT_OK;
    }

    const int64_t total = q.totalSamples, step = q.frameStep;
    const int64_t startSample = SamplesOf(q.start, q.startUnit, rate);
    if (startSample >= total) {
        return p.Refuse(MKT_REFUSED_NOT_BEFORE_END, MKT_FIELD_START, 0.0, TimeOf(total, q.startUnit, rate));
    }
    int64_t endSample = total;
    if (endGiven) {
        const int64_t wanted = SamplesOf(q.end, q.endUnit, rate);
        if (wanted <= startSample) {
            return p.Refuse(MKT_REFUSED_NOT_AFTER_START, MKT_FIELD_END, TimeOf(startSample, q.endUnit, rate),
                            most(q.endUnit));
        }
        endSample = std::min(endSample, wanted);
    }
    // The first multiple of the hop at or after the start: the rows stay
    // rows of the whole sound's track. Below 2^53 + 2^31: no overflow.
    const int64_t firstCentre = (startSample + step - 1) / step * step;
    const int32_t endUnit = endGiven ? q.endUnit : q.startUnit;
    if (firstCentre >= endSample) {
        return p.Refuse(MKT_REFUSED_NO_FRAME, MKT_FIELD_END, TimeOf(firstCentre, endUnit, rate),
                        TimeOf(total, endUnit, rate));
    }
    const int64_t frames = (endSample - firstCentre + step - 1) / step;

    // The voicing context, within the whole sound's frames on this grid.
    int64_t lead = 0, trail = 0;
    if ((q.flags & (MKT_EXCERPT_VOICING | MKT_EXCERPT_LIVE)) != 0) {
        const MKT_VoicingParam voicing{q.sampleRate, q.frameStep, 0.5};
        int32_t before = 0, after = 0;
        const auto context = (q.flags & MKT_EXCERPT_LIVE) != 0 ? MKT_GetLiveVoicingContext : MKT_GetVoicingContext;
        if (context(&voicing, &before, &after) != MKT_OK) return MKT_ERR_ARGUMENT;
        const int64_t firstIndex = firstCentre / step;
        const int64_t wholeFrames = (total + step - 1) / step;
        lead = std::min<int64_t>(before, firstIndex);
        trail = std::max<int64_t>(0, std::min<int64_t>(after, wholeFrames - firstIndex - frames));
    }
    MKT_ChunkParam run{};
    run.firstCentre = firstCentre - lead * step;
    run.frameStep = step;
    run.frameCount = frames + lead + trail;
    run.totalSamples = total;
    run.refFreq = q.refFreq;
    run.sampleRate = q.sampleRate;
    run.lowestNote = q.lowestNote;
    run.levelWindow = q.levelWindow;
    MKT_Chunk whole;
    if (MKT_PlanChunk(&run, 0, run.frameCount, &whole) != MKT_OK) return MKT_ERR_ARGUMENT;

    MKT_Excerpt e{};
    e.run = run;
    e.firstCentre = firstCentre;
    e.frameCount = frames;
    e.endSample = endSample;
    e.keepFirst = lead;
    e.readStart = whole.bufferStart;
    e.readEnd = whole.bufferEnd;
    p.out = e;
    return MKT_OK;
}

}  // namespace

extern "C" {

MKT_API int32_t MKT_CALL MKT_PlanExcerpt(const MKT_ExcerptRequest* request, MKT_Excerpt* excerpt) {
    if (request == nullptr || excerpt == nullptr || !RequestIsValid(*request)) return MKT_ERR_ARGUMENT;
    MKT_Excerpt out;
    Plan p{*request, out};
    const int32_t code = Run(p);
    if (code != MKT_ERR_ARGUMENT) *excerpt = out;
    return code;
}

}  // extern "C"

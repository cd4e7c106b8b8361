// Note estimation: the frame's on-note bins as a profile, weak notes below
// 1 % of the strongest discarded, every note scored against a harmonic
// template. Uses the call's note profile buffer; allocates nothing.
#include "engine/engine.h"
#include "engine/formulas.h"
#include "math/numeric.h"

namespace mk {

namespace {

// Profile value m, or 0 beyond the grid. 64-bit so that n + 34 cannot wrap.
int32_t At(const int32_t* profile, int32_t noteCount, int64_t m) {
    return (m >= 0 && m < noteCount) ? profile[m] : 0;
}

}  // namespace

NoteScore ScoreNote(const int32_t* profile, int32_t noteCount, int32_t n) {
    auto p = [&](int32_t offset) { return At(profile, noteCount, static_cast<int64_t>(n) + offset); };
    const int32_t p0 = p(0), p12 = p(12), p24 = p(24);
    const int32_t overtones = p(19) + p(28) + p(34);
    const int32_t rivals = p(-12) + p(-19) + p(-7) + p(7) + p(16);
    return NoteScore{TemplateScore(p0, p12, p24, overtones, rivals), HarmonicClass(p0, p12, p24)};
}

NoteEstimate EstimateNote(Analysis& a, int32_t frame) {
    const MK_WaveParamEx& prm = *a.param;
    const int32_t noteCount = prm.noteCount;
    const int32_t bins = prm.binsPerNote;
    const uint16_t* row = SpectrumRow(a, frame);
    int32_t* profile = a.noteProfile.get();

    int32_t strongest = 0;
    for (int32_t n = 0; n < noteCount; ++n) {
        profile[n] = row[static_cast<int64_t>(n) * bins + bins / 2];  // the bin on the note
        if (profile[n] > strongest) strongest = profile[n];
    }
    const int32_t threshold = strongest / 100;
    for (int32_t n = 0; n < noteCount; ++n) {
        if (profile[n] < threshold) profile[n] = 0;
    }

    NoteEstimate best{0, 1};
    int32_t bestScore = kNoScore;
    for (int32_t n = 0; n < noteCount; ++n) {
        const NoteScore s = ScoreNote(profile, noteCount, n);
        if (s.score > bestScore) {  // strictly: ties keep the lower note
            bestScore = s.score;
            best = NoteEstimate{n, s.harmonicClass};
        }
    }
    return best;
}

}  // namespace mk

// The melody's pitch under a louder accompaniment (docs/voicing.md, "The
// melody's pitch"). A bass or chord below the melody whose second, third or
// fourth harmonic falls on the melody's fundamental can win the core's note
// estimate: its pitch then lies an octave, a twelfth or two octaves below
// the melody's, for a few frames at the melody's onsets or inside its notes.
// The melody still shows in the spectrum row, at its own bin and at its
// level. A frame is given back to the melody when
//
//   - the core held a pitch A over the 30 ms before a frame e (each of those
//     frames within 50 cents of the last), e at most 500 ms before the frame;
//   - every frame from e to this one lies within 50 cents of A, or k below
//     it and passes the two checks below (the melody held, the core away);
//   - this frame's pitch lies within 50 cents of A - k, k one of 1200, 1902
//     and 2400 cents;
//   - in this frame's row, the bin at A is above twice the bin at the
//     frame's pitch (the melody louder there than the bass's fundamental),
//     and at most 1.4 times (about 3 dB) the largest it was over the 30 ms
//     held: a new note below, whose harmonic rises in that bin, is no melody
//     held on;
//   - A was not taken up from k below at an onset (TakenUpFrom): a plucked
//     string's attack, whose harmonic k above the note leads the core for
//     its first tens of ms, is the note below, not a melody held over it.
//
// Its pitch is then its own plus k: the core's cents, moved by the interval
// alone. Of several such frames e the latest decides. The rule reads no
// frame after the one it decides, so the file and the live rule share it,
// and a frame's result reads the frames within runFrames + heldFrames +
// entryFrames - 1 before it.
#include "melody_octave.h"

#include <cstdint>

#include "track_alloc.h"
#include "track_numeric.h"

namespace mkt {

namespace {

constexpr double kHeldSeconds = 0.030;  // the melody's pitch held by the core
constexpr double kRunSeconds = 0.500;   // the longest stretch followed after it
constexpr int64_t kNearCents = 50;
// The intervals from a bass to the melody when the melody is its second,
// third or fourth harmonic (the twelfth rounded to whole cents: 1901.96).
constexpr int64_t kIntervals[] = {1200, 1902, 2400};
// The melody's bin against the core's pitch's bin: above twice it.
constexpr int64_t kAboveFactor = 2;
// ... and at most 7/5 (1.4, about 3 dB) of its largest value while held.
constexpr int64_t kRiseNumerator = 7, kRiseDenominator = 5;
// A held pitch taken up at an onset: its run began at most 100 ms before the
// held span, from a frame k below it, with the row's sum rising 3/2 (about
// 3.5 dB) from that frame to the run's first.
constexpr double kEntrySeconds = 0.100;
constexpr int64_t kOnsetNumerator = 3, kOnsetDenominator = 2;

bool Near(int64_t a, int64_t b) { return a - b <= kNearCents && b - a <= kNearCents; }

struct Grid {
    int64_t lowestNote, binsPerNote, rowLength;
};

// The bin of a row nearest to a pitch in cents, or -1 outside the row:
// bin i stands for note lowestNote + (i - binsPerNote / 2) / binsPerNote.
int64_t BinOf(const Grid& g, int64_t cents) {
    const int64_t offset = FloorDiv((cents - 100 * g.lowestNote) * g.binsPerNote + 50, 100);
    const int64_t bin = g.binsPerNote / 2 + offset;
    return bin >= 0 && bin < g.rowLength ? bin : -1;
}

using Line = MelodyLine;

// The interval k by which frame t's pitch lies below the line, where the row
// shows the melody held on; 0 where it does not.
int64_t IntervalBelow(const Line& line, int64_t pitch, const uint16_t* row, const Grid& g) {
    for (const int64_t k : kIntervals) {
        if (!Near(pitch, line.pitch - k)) continue;
        if (k == line.takenUpFrom) return 0;
        const int64_t own = BinOf(g, pitch);
        if (own < 0) return 0;
        const int64_t melody = row[line.bin];
        const int64_t bass = row[own] > 0 ? row[own] : 1;
        const bool louder = melody > kAboveFactor * bass;
        const bool held = melody * kRiseDenominator <= line.top * kRiseNumerator;
        return louder && held ? k : 0;
    }
    return 0;
}

int64_t RowSum(const uint16_t* row, const Grid& g) {
    int64_t sum = 0;  // at most 20480 bins of 65535: far within int64
    for (int64_t b = 0; b < g.rowLength; ++b) sum += row[b];
    return sum;
}

// The interval k by which the pitch a, held over the frames [t - held, t),
// was taken up at an onset, or 0: its run of frames within 50 cents of a
// began at most entry frames before that span, the frame before the run
// lies within 50 cents of a - k, and the row's sum rose by 3/2 or more from
// that frame to the run's first. Reads frames t - held - entry to t - 1
// (none before frame 0).
template <typename PitchAt, typename RowAt>
int64_t TakenUpFrom(const PitchAt& pitchAt, const RowAt& rowAt, const Grid& g, int64_t t, int64_t held, int64_t entry,
                    int64_t a) {
    const int64_t limit = t - held - entry;
    int64_t u = t - held - 1;
    while (u >= 0 && u >= limit && Near(pitchAt(u), a)) --u;
    if (u < 0 || u < limit) return 0;
    for (const int64_t k : kIntervals) {
        if (!Near(pitchAt(u), a - k)) continue;
        const int64_t before = RowSum(rowAt(u), g), first = RowSum(rowAt(u + 1), g);
        return first * kOnsetDenominator >= before * kOnsetNumerator ? k : 0;
    }
    return 0;
}

}  // namespace

MelodyReach MelodyReachFor(int32_t rate, int32_t step) {
    // The three, each at most INT32_MAX / 32, are added to the voicing's
    // context before a frame (at most 5/8 of INT32_MAX, the live rule's 7/8):
    // the sums fit int32.
    constexpr int32_t kLimit = INT32_MAX / 32;
    MelodyReach reach;
    reach.heldFrames = FramesCovering(kHeldSeconds, rate, step, kLimit);
    reach.runFrames = FramesCovering(kRunSeconds, rate, step, kLimit);
    reach.entryFrames = FramesCovering(kEntrySeconds, rate, step, kLimit);
    if (reach.heldFrames < 1) reach.heldFrames = 1;
    if (reach.runFrames < 1) reach.runFrames = 1;
    return reach;
}

int32_t MelodyContextFrames(const MelodyReach& reach) {
    return reach.runFrames + reach.heldFrames + reach.entryFrames - 1;
}

int32_t ComputeMelodyPitch(const int32_t* pitch, const uint16_t* spectrum, int32_t first,
                           int32_t n, const MKT_NoteParam& param, int32_t* out) {
    if (n <= 0) return MKT_OK;
    Buffer<Line> lines;
    if (!AllocBuffer(lines, static_cast<size_t>(MelodyWorkLines(MelodyReachFor(param.sampleRate, param.frameStep))))) {
        return MKT_ERR_MEMORY;
    }
    ComputeMelodyPitchWith(pitch, spectrum, first, n, param, lines.get(), out);
    return MKT_OK;
}

int32_t StepMelodyPitch(const int32_t* pitch, int64_t pitchFirst, const uint16_t* spectrum, int64_t rowsFirst,
                        int64_t t, const MKT_NoteParam& param, MelodyState& state) {
    const Grid g{param.lowestNote, param.binsPerNote, static_cast<int64_t>(param.noteCount) * param.binsPerNote};
    const int64_t held = state.reach.heldFrames, run = state.reach.runFrames;
    const auto pitchAt = [pitch, pitchFirst](int64_t u) -> int64_t { return pitch[u - pitchFirst]; };
    const auto rowAt = [spectrum, rowsFirst, &g](int64_t u) { return spectrum + (u - rowsFirst) * g.rowLength; };
    // The lines still open: at most one starts at each frame, and each ends
    // runFrames frames after its start, so runFrames of them at most; kept
    // in the order of their starts.
    MelodyLine* const lines = state.lines;
    int64_t open = state.open;
    const int64_t p = pitchAt(t);
    const uint16_t* row = rowAt(t);
    // Lines that have run their course end.
    int64_t kept = 0;
    for (int64_t j = 0; j < open; ++j) {
        if (t - lines[j].start < run) lines[kept++] = lines[j];
    }
    open = kept;
    // A pitch held over the frames [t - held, t) starts a line at t.
    if (t >= held) {
        const int64_t a = pitchAt(t - 1);
        bool steady = true;
        for (int64_t u = t - held; u < t && steady; ++u) steady = Near(pitchAt(u), a);
        const int64_t bin = steady ? BinOf(g, a) : -1;
        if (bin >= 0 && open < run) {
            int64_t top = 0;
            for (int64_t u = t - held; u < t; ++u) {
                const int64_t v = rowAt(u)[bin];
                if (v > top) top = v;
            }
            lines[open++] = Line{t, a, bin, top, TakenUpFrom(pitchAt, rowAt, g, t, held, state.reach.entryFrames, a)};
        }
    }
    // Each line goes on through frames at its pitch and frames below it
    // that it takes; the latest line that takes this frame decides.
    int64_t moveBy = 0;
    kept = 0;
    for (int64_t j = 0; j < open; ++j) {
        const Line& line = lines[j];
        const int64_t k = IntervalBelow(line, p, row, g);
        if (k == 0 && !Near(p, line.pitch)) continue;  // the line ends here
        if (k != 0) moveBy = k;
        lines[kept++] = line;
    }
    state.open = kept;
    return static_cast<int32_t>(p + moveBy);
}

void ComputeMelodyPitchWith(const int32_t* pitch, const uint16_t* spectrum, int32_t first, int32_t n,
                            const MKT_NoteParam& param, MelodyLine* lines, int32_t* out) {
    if (n <= 0) return;
    MelodyState state{MelodyReachFor(param.sampleRate, param.frameStep), lines, 0};
    const int64_t run = state.reach.runFrames;
    const int64_t end = static_cast<int64_t>(first) + n;
    // A line that decides frame first starts at first - run + 1 or later.
    int64_t t = static_cast<int64_t>(first) - run + 1;
    if (t < 0) t = 0;
    for (; t < end; ++t) {
        const int32_t melody = StepMelodyPitch(pitch, 0, spectrum, 0, t, param, state);
        if (t >= first) out[t - first] = melody;
    }
}

}  // namespace mkt

namespace {

bool MelodyParamIsValid(const MKT_NoteParam* p) {
    return p != nullptr && p->sampleRate > 0 && p->frameStep > 0 && p->lowestNote >= -256 && p->lowestNote <= 256 &&
           p->noteCount >= 1 && p->noteCount <= 1024 && p->binsPerNote >= 1 && p->binsPerNote <= 20;
}

}  // namespace

extern "C" {

MKT_API int32_t MKT_CALL MKT_GetMelodyContext(const MKT_NoteParam* param, int32_t* framesBefore,
                                              int32_t* framesAfter) {
    if (!MelodyParamIsValid(param)) return MKT_ERR_ARGUMENT;
    if (framesBefore) *framesBefore = mkt::MelodyContextFrames(mkt::MelodyReachFor(param->sampleRate, param->frameStep));
    if (framesAfter) *framesAfter = 0;
    return MKT_OK;
}

MKT_API int32_t MKT_CALL MKT_ComputeMelodyPitch(const int32_t* pitch, const uint16_t* spectrum, int32_t frameCount,
                                                int32_t firstFrame, int32_t outCount, const MKT_NoteParam* param,
                                                int32_t* melodyPitch) {
    if (!MelodyParamIsValid(param) || frameCount < 0 || firstFrame < 0 || outCount < 0 ||
        static_cast<int64_t>(firstFrame) + outCount > frameCount) {
        return MKT_ERR_ARGUMENT;
    }
    if (frameCount > 0 && (pitch == nullptr || spectrum == nullptr)) return MKT_ERR_ARGUMENT;
    if (outCount > 0 && melodyPitch == nullptr) return MKT_ERR_ARGUMENT;
    return mkt::ComputeMelodyPitch(pitch, spectrum, firstFrame, outCount, *param, melodyPitch);
}

}  // extern "C"

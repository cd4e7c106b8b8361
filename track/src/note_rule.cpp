// The note segmentation as a state machine over frames in order: a note
// opens at a voiced onset, splits at a lasting pitch change or a level
// re-attack, and closes when voicing ends. The tracker owns a ring of the
// last frames (cents, level, the loudest bin of each grid note) and one cent
// histogram with a running median; everything is allocated at creation.
#include "note_rule.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "track_numeric.h"

namespace mkt {

namespace {

// The parameters of the rule (docs/notes.md), in milliseconds, cents and
// level ratios.
constexpr int64_t kGapMs = 20;           // unvoiced gaps up to 20 ms are bridged
constexpr int64_t kBridgeMs = 250;       // ... up to 250 ms when the level holds and the pitch returns
constexpr int64_t kHeldBackMs = 30;      // after a gap the level held through, the onset moves back 30 ms
constexpr int64_t kChangeMs = 50;        // a pitch change must last 50 ms
constexpr int64_t kOctaveChangeMs = 100; // ... 100 ms when it is an octave (a slip looks like one)
constexpr int64_t kGlideChangeMs = 80;   // ... 80 ms when the pitch glides into it (vibrato, a slide)
constexpr int64_t kMinSegmentMs = 60;    // pitch segments under 60 ms belong to the next one
constexpr int64_t kGraceMs = 50;         // ... 50 ms before a change of pitch other than to the octave ...
constexpr int32_t kGraceLowestNote = 48; // ... from C3 (131 Hz) up
constexpr int64_t kGraceRunMs = 30;      // a run of 30 ms that the spectrum shows is a grace note
constexpr int64_t kMinNoteMs = 80;       // a note needs 80 ms of frames near its own pitch
constexpr int64_t kRiseMs = 50;          // a re-attack rises within 50 ms ...
constexpr int64_t kHeldMs = 50;          // ... and stays up for 50 ms
constexpr int64_t kHoldMs = 200;         // ... and comes at least 200 ms after the note's start
constexpr int64_t kSettleMs = 60;        // a note's attack has settled after 60 ms
constexpr int64_t kDipMs = 20;           // a re-attack's dip: the louder level of 20 ms
constexpr int64_t kStepMs = 50;          // a level step: the mean level of 50 ms before and after it ...
constexpr int64_t kStepHistoryMs = 300;  // ... against the level's spread over the 300 ms before those
constexpr int64_t kValleyMs = 60;        // a valley of the level: the lowest of 60 ms either side
constexpr int64_t kStepMinHistoryMs = 150;  // ... of which at least 150 ms after the note's attack settled
constexpr int64_t kOnsetBackMs = 60;     // onsets after silence move back along the rising level
constexpr int32_t kLegatoLowestNote = 43; // ... for new notes from G2 (98 Hz) up
constexpr int64_t kLegatoBackMs = 120;   // onsets at a pitch change move back along the new note's bin
constexpr int64_t kOffsetBackMs = 500;   // offsets into silence move back over the release, at most 500 ms
constexpr int32_t kSplitCents = 70;      // a new pitch: more than 70 cents from the note's median
constexpr int32_t kRunCents = 50;        // frames of one new pitch stay within 50 cents of their median
constexpr int32_t kOctaveCents = 1200;
constexpr int32_t kOctaveTolerance = 100;
constexpr int32_t kSteadyCents = 50;     // steady frames: within 50 cents of the note's median
constexpr double kRiseRatio = 2.5118864315095801;      // +8 dB: 10^(8/20)
constexpr double kOnsetFloorRatio = 0.1;               // -20 dB of the attack's loudest frame
constexpr double kLegatoFloorRatio = 0.31622776601683794;  // -10 dB: 10^(-10/20)
constexpr double kLegatoDeepestRatio = 0.12589254117941673;  // ... down to -18 dB: 10^(-18/20)
constexpr double kLegatoAboveQuietRatio = 3.1622776601683795;  // ... and 10 dB above the bin's quietest frame
constexpr double kLegatoEarlySeconds = 0.015;  // ... placing no abrupt note more than 15 ms early
constexpr double kBinWindowPeriods = 23.76;    // the spectrum bin's window in periods of its note
constexpr double kSilentBinRatio = 0.001;      // a bin 60 dB below the row's loudest shows no sound
constexpr double kLegatoDipRatio = 1.9952623149688795;   // a new note's attack: a dip of 6 dB, 10^(6/20)
constexpr double kBridgeRatio = 0.5011872336272722;  // ... within 6 dB of the last voiced frame: 10^(-6/20)
constexpr double kReleaseRatio = 0.70794578438413791;  // -3 dB: 10^(-3/20)
constexpr double kStepMinRatio = 1.1885022274370185;   // a level step of at least 1.5 dB: 10^(1.5/20)
constexpr double kValleyMinRatio = 1.4962356560944334;  // a valley at least 3.5 dB deep: 10^(3.5/20)
constexpr double kBrightRiseRatio = 1.5848931924611136;  // a bright re-attack rises 4 dB: 10^(4/20)
constexpr double kBrightRatio = 3.1622776601683795;  // ... and its upper partials 10 dB: 10^(10/20)
constexpr int64_t kPartialSemitones[] = {12, 19, 24, 28, 31};  // partials 2 to 6 above the fundamental
constexpr double kStepHoldRatio = 1.4125375446227544;  // a step down holds within 3 dB: 10^(3/20)
constexpr int64_t kReleaseWindowMs = 100;      // ... below the loudest level of the 100 ms before
constexpr double kStruckRatio = 1.5848931924611136;   // a strike: the level 4 dB (10^(4/20)) over the spectrum ...
constexpr double kStruckHold = 1.1220184543019633;    // ... while the fundamental holds within 1 dB (10^(1/20))
constexpr int64_t kRenewWaitMs = 150;       // a renewed attack is judged 150 ms after it, the note held
constexpr int64_t kRenewHistoryMs = 200;    // ... against the floor between the partials over the 200 ms
constexpr int64_t kRenewRecentMs = 50;      // ... before it, up to 50 ms before it
constexpr int64_t kRenewBackMs = 100;       // ... and starts at the lowest level of the 100 ms up to it
constexpr double kRenewRatio = 2.8183829312644537;  // the floor 9 dB above its median: 10^(9/20)
constexpr double kRenewDipRatio = 1.4125375446227544;  // the partials 3 dB below their median: 10^(3/20)
constexpr double kRenewLevelRatio = 1.1220184543019633;  // the level at most 1 dB above its median: 10^(1/20)
constexpr int64_t kFloorBelowSemitones[] = {-6, -5, -4, -3, -2};  // the floor between the partials:
constexpr int64_t kFloorAboveSemitones[] = {3, 4, 5, 6, 7, 8, 9};  // ... below the first, between the first two
constexpr double kSharpRiseRatio = 1.7782794100389228;  // a sharp rise: 5 dB over the 20 ms before, 10^(5/20)
constexpr double kSharpOverRatio = 1.5848931924611136;  // ... 4 dB steeper than the note's own: 10^(4/20)
constexpr double kSharpHeldRatio = 1.2589254117941673;  // ... held 2 dB up for 50 ms: 10^(2/20)
constexpr double kSharpAboveRatio = 1.1220184543019633;  // ... and 1 dB above the 70 ms before: 10^(1/20)
constexpr double kSharpPartialsRatio = 1.5848931924611136;  // ... the partials up 4 dB: 10^(4/20)
constexpr int64_t kFrameLimit = int64_t{1} << 20;      // any duration in frames, at most

int64_t FramesOf(int64_t ms, int32_t rate, int32_t step) {
    // Rounded half up in exact integers: ms * rate / (1000 * step).
    const int64_t frames = (ms * rate * 2 + 1000 * int64_t{step}) / (2000 * int64_t{step});
    return std::max<int64_t>(1, std::min(frames, kFrameLimit));
}

struct RingFrame {
    int32_t cent;
    uint8_t voiced;
    uint8_t inHistogram;  // counted in the open note's median
    double level;
    double noteMaxSoFar;  // the open note's loudest counted level after this frame
    double swing;         // the held rise of the level that ends at this frame (0: none)
    double dip;           // the level read as a dip's, once the frames of its span are in
    int64_t renewNote;    // 1 + the grid note RenewalSpan kept renewPartials and renewFloor for (0: none)
    double renewPartials, renewFloor;
};

struct OpenNote {
    bool active = false;
    bool onsetPlaced = false;
    int64_t start = 0;  // frame where the rule split
    int64_t onset = 0;  // frame of the placed onset (<= start)
    char kind = 'S';    // 'S' after silence, 'P' at a pitch change, 'R' at a re-attack
    double maxLevel = 0.0;
    double swing = 1.0;  // the largest held rise of the level seen since the attack settled
    double fastestRise = 0.0;  // the steepest rise of the level (SharpRise) seen since the attack settled ...
    int64_t fastestNext = 0;   // ... over the frames before this one
};

struct ClosedNote {
    bool pending = false;
    MKT_Note note;
    double maxLevel;
    int64_t onset;
};

}  // namespace

struct NoteState {
    MKT_NoteParam param;
    NoteFrames frames;
    int64_t ringSize;
    Buffer<RingFrame> ring;
    Buffer<uint16_t> ringBins;  // ringSize rows of noteCount: the loudest bin of each note
    Buffer<int32_t> runCents;   // scratch for the median of the pending run
    Buffer<int64_t> runFrames;
    Buffer<int32_t> histogram;
    Buffer<double> renewScratch;  // renewHistory + 1 values for the medians of RenewedAttack
    int64_t histogramLow, histogramSize;
    int64_t median = 0, below = 0, counted = 0;  // running lower median of the histogram

    int64_t frame = 0;  // index of the next frame
    bool inRegion = false;
    int64_t lastVoiced = 0, unvoicedRun = 0;
    int64_t lastOffset = 0;  // the latest note end: onsets never move before it
    int64_t runLength = 0;
    bool runGlided = false;  // the pending run was entered by a glide (GlidesInto)
    OpenNote open;
    ClosedNote closed;

    RingFrame& At(int64_t f) { return ring[static_cast<size_t>(f % ringSize)]; }
    uint16_t BinAt(int64_t f, int64_t note) {
        return ringBins[static_cast<size_t>((f % ringSize) * param.noteCount + note)];
    }
    bool InRing(int64_t f) const { return f >= 0 && f > frame - 1 - ringSize && f < frame; }
};

NoteFrames NoteFramesFor(int32_t rate, int32_t step) {
    NoteFrames f;
    f.gap = FramesOf(kGapMs, rate, step);
    f.bridge = std::max(f.gap, FramesOf(kBridgeMs, rate, step));
    f.heldBack = FramesOf(kHeldBackMs, rate, step);
    f.change = FramesOf(kChangeMs, rate, step);
    f.octaveChange = FramesOf(kOctaveChangeMs, rate, step);
    f.glideChange = std::min(FramesOf(kGlideChangeMs, rate, step), f.octaveChange);
    f.minSegment = FramesOf(kMinSegmentMs, rate, step);
    f.minNote = FramesOf(kMinNoteMs, rate, step);
    f.grace = FramesOf(kGraceMs, rate, step);
    f.graceRun = FramesOf(kGraceRunMs, rate, step);
    f.rise = FramesOf(kRiseMs, rate, step);
    f.hold = FramesOf(kHoldMs, rate, step);
    f.held = FramesOf(kHeldMs, rate, step);
    f.settle = FramesOf(kSettleMs, rate, step);
    f.dip = FramesOf(kDipMs, rate, step);
    f.step = FramesOf(kStepMs, rate, step);
    f.valley = FramesOf(kValleyMs, rate, step);
    f.stepHistory = FramesOf(kStepHistoryMs, rate, step);
    f.stepMinHistory = FramesOf(kStepMinHistoryMs, rate, step);
    f.onsetBack = FramesOf(kOnsetBackMs, rate, step);
    f.legatoBack = FramesOf(kLegatoBackMs, rate, step);
    f.offsetBack = FramesOf(kOffsetBackMs, rate, step);
    f.releaseWindow = FramesOf(kReleaseWindowMs, rate, step);
    f.renewWait = FramesOf(kRenewWaitMs, rate, step);
    f.renewHistory = FramesOf(kRenewHistoryMs, rate, step);
    f.renewRecent = FramesOf(kRenewRecentMs, rate, step);
    f.renewBack = FramesOf(kRenewBackMs, rate, step);
    return f;
}

int32_t VelocityOfLevel(double level) {
    // 127 at full scale, falling with the square root of the amplitude
    // (1 at about -84 dB); sqrt is exactly rounded, so every platform agrees.
    const double amplitude = level > 65535.0 ? 65535.0 : (level > 0.0 ? level : 0.0);  // NaN gives 0
    const double v = 127.0 * std::sqrt(amplitude / 65535.0);
    const int32_t rounded = static_cast<int32_t>(v + 0.5);  // v in 0..127: +0.5 then truncation rounds half up
    return std::max(1, std::min(127, rounded));
}

namespace {

int64_t HistogramIndex(const NoteState& s, int32_t cent) {
    const int64_t i = static_cast<int64_t>(cent) - s.histogramLow;
    return std::max<int64_t>(0, std::min(i, s.histogramSize - 1));
}

void Rebalance(NoteState& s) {
    if (s.counted == 0) return;
    const int64_t rank = (s.counted - 1) / 2;
    while (s.below > rank) {
        --s.median;
        s.below -= s.histogram[static_cast<size_t>(s.median)];
    }
    while (s.below + s.histogram[static_cast<size_t>(s.median)] <= rank) {
        s.below += s.histogram[static_cast<size_t>(s.median)];
        ++s.median;
    }
}

void Count(NoteState& s, int64_t f) {
    RingFrame& r = s.At(f);
    const int64_t i = HistogramIndex(s, r.cent);
    if (s.counted == 0) {
        s.median = i;
        s.below = 0;
    } else if (i < s.median) {
        ++s.below;
    }
    ++s.histogram[static_cast<size_t>(i)];
    ++s.counted;
    Rebalance(s);
    r.inHistogram = 1;
    s.open.maxLevel = std::max(s.open.maxLevel, r.level);
    r.noteMaxSoFar = s.open.maxLevel;
}

void Uncount(NoteState& s, int64_t f) {
    RingFrame& r = s.At(f);
    const int64_t i = HistogramIndex(s, r.cent);
    --s.histogram[static_cast<size_t>(i)];
    --s.counted;
    if (i < s.median) --s.below;
    r.inHistogram = 0;
    if (s.counted > 0) Rebalance(s);
}

void ClearHistogram(NoteState& s) {
    std::memset(s.histogram.get(), 0, static_cast<size_t>(s.histogramSize) * sizeof(int32_t));
    s.counted = s.below = s.median = 0;
}

int32_t MedianCent(const NoteState& s) { return static_cast<int32_t>(s.median + s.histogramLow); }

int64_t SteadyCount(const NoteState& s) {
    int64_t n = 0;
    const int64_t lo = std::max<int64_t>(0, s.median - kSteadyCents);
    const int64_t hi = std::min<int64_t>(s.histogramSize - 1, s.median + kSteadyCents);
    for (int64_t i = lo; i <= hi; ++i) n += s.histogram[static_cast<size_t>(i)];
    return n;
}

double SecondsOf(const NoteState& s, int64_t f) {
    return s.param.firstSeconds + FrameIndexToDouble(f) * s.param.frameStep / s.param.sampleRate;
}

void Emit(NoteState& s, MKT_Note* out, int32_t& written) {
    if (!s.closed.pending) return;
    out[written++] = s.closed.note;
    s.closed.pending = false;
}

// Walks back from end over the release: frames more than 3 dB below the
// loudest level of the 100 ms before them (from the note's onset: a grace
// note after a louder note is no release) are falling faster than any held
// or decaying note does.
int64_t TrimOffset(NoteState& s, int64_t end, int64_t onset) {
    int64_t e = end;
    while (e - 1 > onset && end - (e - 1) <= s.frames.offsetBack && s.InRing(e - 1 - s.frames.releaseWindow)) {
        const int64_t f = e - 1;
        double before = 0.0;
        for (int64_t g = std::max(onset, f - s.frames.releaseWindow); g < f; ++g) before = std::max(before, s.At(g).level);
        if (!(s.At(f).level < before * kReleaseRatio)) break;
        --e;
    }
    return e;
}

// Moves the onset of a note after silence back while the level still rises
// from frames within 20 dB of the attack's loudest frame.
void PlaceStartOnset(NoteState& s, int64_t limit) {
    OpenNote& n = s.open;
    double loudest = 0.0;
    const int64_t upTo = std::min(n.start + s.frames.minSegment, limit);
    for (int64_t f = n.start; f < upTo; ++f) {
        if (s.InRing(f)) loudest = std::max(loudest, s.At(f).level);
    }
    const double floor = loudest * kOnsetFloorRatio;
    int64_t o = n.start;
    while (o - 1 >= s.lastOffset && n.start - (o - 1) <= s.frames.onsetBack && s.InRing(o - 1) &&
           s.At(o - 1).level <= s.At(o).level && s.At(o - 1).level > floor) {
        --o;
    }
    n.onset = o;
    n.onsetPlaced = true;
}

// Turns the open note into the closed one (emitting the one before), or
// drops it when too few of its frames are near its pitch.
void CloseOpen(NoteState& s, int64_t offset, MKT_Note* out, int32_t& written, int64_t minSteady = 0) {
    Emit(s, out, written);
    OpenNote& n = s.open;
    const int64_t steady = SteadyCount(s);
    if (s.counted > 0 && steady >= (minSteady > 0 ? minSteady : s.frames.minNote) && 2 * steady >= s.counted) {
        MKT_Note& note = s.closed.note;
        note.onsetFrame = n.onset;
        note.offsetFrame = offset;
        note.onsetSeconds = SecondsOf(s, n.onset);
        note.offsetSeconds = SecondsOf(s, offset);
        note.cent = MedianCent(s);
        note.note = static_cast<int32_t>(FloorDiv(static_cast<int64_t>(note.cent) + 50, 100));  // nearest, halves up
        note.velocity = VelocityOfLevel(n.maxLevel);
        note.reserved = 0;
        s.closed.pending = true;
        s.closed.maxLevel = n.maxLevel;
        s.closed.onset = n.onset;
        s.lastOffset = offset;
    }
    n.active = false;
    ClearHistogram(s);
}

void OpenAt(NoteState& s, int64_t start, int64_t onset, char kind, bool onsetPlaced) {
    s.open = OpenNote{};
    s.open.active = true;
    s.open.start = start;
    s.open.onset = onset;
    s.open.kind = kind;
    s.open.onsetPlaced = onsetPlaced;
    ClearHistogram(s);
}

int32_t RunMedian(NoteState& s) {
    for (int64_t i = 0; i < s.runLength; ++i) s.runCents[static_cast<size_t>(i)] = s.At(s.runFrames[static_cast<size_t>(i)]).cent;
    int32_t* first = s.runCents.get();
    int32_t* mid = first + (s.runLength - 1) / 2;
    std::nth_element(first, mid, first + s.runLength);
    return *mid;
}

// The loudest level of frames first .. last (first's level when last < first).
double LoudestLevel(NoteState& s, int64_t first, int64_t last) {
    double v = s.At(first).level;
    for (int64_t g = first + 1; g <= last; ++g) v = std::max(v, s.At(g).level);
    return v;
}

// The level of a re-attack's dip at f: the loudest of its span (up to the
// newest frame k).
double DipLevel(NoteState& s, int64_t f, int64_t k) {
    if (f + s.frames.dip - 1 <= k) return s.At(f).dip;  // kept since its span is in (the same maximum)
    return LoudestLevel(s, f, k);
}

// The attack of a note entered by a pitch change, when the level shows it:
// the lowest level (read as a dip's, the louder of 20 ms) of the 120 ms up
// to the change, 6 dB below the loudest level of the 50 ms either side of
// it; -1 when there is no such dip.
int64_t LegatoDip(NoteState& s, int64_t change) {
    const int64_t newest = s.frame - 1;
    const int64_t first = std::max(change - s.frames.legatoBack, s.open.onset + s.frames.minSegment);
    int64_t dip = -1;
    double dipLevel = 0.0;
    for (int64_t f = first; f <= change; ++f) {
        if (!s.InRing(f)) continue;
        const double v = DipLevel(s, f, newest);
        if (dip < 0 || v < dipLevel) {
            dip = f;
            dipLevel = v;
        }
    }
    if (dip < 0 || !(dipLevel > 0.0)) return -1;
    double before = 0.0, after = 0.0;
    for (int64_t f = dip - s.frames.rise; f < dip; ++f) {
        if (s.InRing(f)) before = std::max(before, s.At(f).level);
    }
    for (int64_t f = dip + 1; f <= std::min(newest, change + s.frames.rise); ++f) after = std::max(after, s.At(f).level);
    return std::min(before, after) >= kLegatoDipRatio * dipLevel ? dip : -1;
}

// The frequency of a grid note (MIDI numbering, A4 = 440 Hz) from twelve
// exact ratios and a power of two, so that every platform agrees.
double NominalHz(int64_t midi) {
    static constexpr double kSemitone[12] = {1.0, 1.0594630943592953, 1.122462048309373, 1.189207115002721,
                                             1.2599210498948732, 1.3348398541700344, 1.4142135623730951,
                                             1.4983070768766815, 1.5874010519681994, 1.681792830507429,
                                             1.7817974362806785, 1.8877486253633868};
    const int64_t from = std::max<int64_t>(-1200, std::min<int64_t>(1200, midi - 69));
    const int64_t octave = FloorDiv(from, 12);
    double hz = 440.0 * kSemitone[from - 12 * octave];
    for (int64_t o = octave; o > 0; --o) hz *= 2.0;  // exact: powers of two, no call into the C library
    for (int64_t o = octave; o < 0; ++o) hz *= 0.5;
    return hz;
}

// How far below its level at a pitch change the walk back along the new
// note's bin may go. A bin's window (23.76 periods of its note, weighted
// as a trapezoid: rising over its first quarter, flat over the middle half)
// reaches before the note begins: 15 ms before an abrupt start, a share of
// 0.5 - 0.015 s x f / (0.75 x 23.76) of its level is already in. The walk
// goes down to that share, so it places no abrupt note more than 15 ms
// early: about 8 dB at G2, 10 dB at A3, 11 dB at C4, and 18 dB at most
// (from A4 up, where the window is short and the bin follows a slow attack
// down to its start). Where the span shows the bin at a steady low level
// (the old note's leakage), the walk stays 10 dB above that, unless the
// share is the shallower: 10 dB below the bin at the change.
double LegatoFloor(NoteState& s, int64_t change, int64_t note, double top) {
    const double hz = NominalHz(note + s.param.lowestNote);
    const double share = std::max(kLegatoDeepestRatio, 0.5 - kLegatoEarlySeconds * hz / (0.75 * kBinWindowPeriods));
    double quietest = top;
    for (int64_t f = std::max(change - s.frames.legatoBack, s.open.onset + s.frames.minSegment); f < change; ++f) {
        if (s.InRing(f)) quietest = std::min<double>(quietest, s.BinAt(f, note));
    }
    return std::max(top * share, std::min(top * kLegatoFloorRatio, quietest * kLegatoAboveQuietRatio));
}

// The onset of a note entered by a pitch change: at the dip of its attack
// (LegatoDip), else back from the change while the new note's bin stays
// above LegatoFloor (the analysis window reaches across the change, so the
// pitch switches late, and a slow attack rises long before it). Frames
// below the floor for less than a dip's span (20 ms) do not end the walk.
int64_t LegatoOnset(NoteState& s, int64_t change, int32_t cent) {
    // Where the new note's attack dips the level, the onset is at the dip.
    const int64_t dip = LegatoDip(s, change);
    if (dip >= 0) return dip;
    const int64_t note = FloorDiv(static_cast<int64_t>(cent) + 50, 100) - s.param.lowestNote;
    if (note < 0 || note >= s.param.noteCount || !s.InRing(change)) return change;
    // Below G2 the bins reach so far either side that they rise long
    // before the change: the pitch's switch is the better onset there.
    if (note + s.param.lowestNote < kLegatoLowestNote) return change;
    // A pitch whose bin is silent (60 dB below the row's loudest) is no
    // sound of its own, often the octave below the new note at its attack:
    // its bin shows nothing to walk along.
    double loudest = 0.0;
    for (int64_t n = 0; n < s.param.noteCount; ++n) loudest = std::max<double>(loudest, s.BinAt(change, n));
    if (s.BinAt(change, note) < loudest * kSilentBinRatio) return change;
    const double floor = LegatoFloor(s, change, note, s.BinAt(change, note));
    const auto within = [&](int64_t f) {
        return change - f <= s.frames.legatoBack && f >= s.open.onset + s.frames.minSegment && s.InRing(f);
    };
    int64_t o = change;
    while (true) {
        int64_t j = 1;
        while (j < s.frames.dip && within(o - j) && !(s.BinAt(o - j, note) >= floor)) ++j;
        if (!within(o - j) || !(s.BinAt(o - j, note) >= floor)) break;
        o -= j;
    }
    return o;
}

void SplitAtRun(NoteState& s, bool octave, MKT_Note* out, int32_t& written, char kind = 'P') {
    const int64_t change = s.runFrames[0];
    const int32_t cent = RunMedian(s);
    // A segment an octave away counts as a slip of the pitch for as long as
    // a change to the octave must last.
    // A segment too short, or too unsteady, to be a note was the attack of
    // the new pitch (or a slip of the pitch): it joins the new note.
    // From C3 up, a segment of 50 ms at another pitch (not the octave) is
    // a grace note: the analysis resolves it there, while a slip of the
    // pitch at an attack jumps to the octave, or lies lower, where the
    // windows are too long to tell a short note from a transition.
    const int64_t steady = SteadyCount(s);
    const bool graceOk = !octave && MedianCent(s) >= 100 * kGraceLowestNote;
    // A grace note the spectrum confirmed (EndsGraceRun) needs only its run.
    const bool shownGrace = s.open.kind == 'G' && !octave;
    const int64_t need = shownGrace ? s.frames.graceRun : graceOk ? s.frames.grace : s.frames.minNote;
    const bool notANote = steady < need || 2 * steady < s.counted;
    const int64_t shortest = octave ? s.frames.octaveChange : shownGrace ? s.frames.graceRun
                             : graceOk ? std::min(s.frames.grace, s.frames.minSegment) : s.frames.minSegment;
    if (change - s.open.start < shortest || notANote) {
        if (!s.open.onsetPlaced) PlaceStartOnset(s, change);
        for (int64_t f = s.open.start; f < change; ++f) {
            if (s.InRing(f)) s.At(f).inHistogram = 0;
        }
        ClearHistogram(s);
    } else {
        const int64_t onset = LegatoOnset(s, change, cent);
        // The old note may have been released before the new one began.
        CloseOpen(s, TrimOffset(s, onset, s.open.onset), out, written, need);
        OpenAt(s, change, onset, kind, true);
    }
    s.open.maxLevel = 0.0;
    for (int64_t i = 0; i < s.runLength; ++i) Count(s, s.runFrames[static_cast<size_t>(i)]);
    s.runLength = 0;
}

void SplitAtReattack(NoteState& s, int64_t dip, int64_t now, MKT_Note* out, int32_t& written) {
    for (int64_t f = dip; f <= now; ++f) {
        if (s.At(f).inHistogram) Uncount(s, f);
    }
    s.open.maxLevel = (dip - 1 >= s.open.start && s.InRing(dip - 1)) ? s.At(dip - 1).noteMaxSoFar : 0.0;
    CloseOpen(s, TrimOffset(s, dip, s.open.onset), out, written);
    OpenAt(s, dip, dip, 'R', true);
    for (int64_t f = dip; f <= now; ++f) {
        if (s.At(f).voiced) Count(s, f);
    }
    s.runLength = 0;
}

void CloseRegion(NoteState& s, int64_t end, MKT_Note* out, int32_t& written) {
    s.inRegion = false;
    s.runLength = 0;
    if (s.open.active) {
        if (!s.open.onsetPlaced) PlaceStartOnset(s, end);
        if (end - s.open.start < s.frames.minSegment && s.open.kind != 'S' && s.closed.pending) {
            // A short tail joins the note before it.
            s.closed.note.offsetFrame = TrimOffset(s, end, s.closed.onset);
            s.closed.note.offsetSeconds = SecondsOf(s, s.closed.note.offsetFrame);
            s.lastOffset = s.closed.note.offsetFrame;
            s.open.active = false;
            ClearHistogram(s);
        } else {
            CloseOpen(s, TrimOffset(s, end, s.open.onset), out, written);
        }
    }
    Emit(s, out, written);
}


// The mean over a span of the level read as a dip's (the louder of 20 ms,
// up to the newest frame k), so that a single low frame moves it little.
double MeanLevel(NoteState& s, int64_t first, int64_t count, int64_t k) {
    double sum = 0.0;
    for (int64_t f = first; f < first + count; ++f) sum += DipLevel(s, f, k);
    return sum / FrameIndexToDouble(count);
}

// The spread of the level (read as a dip's) over the frames first..last:
// loudest over quietest; 0 when a frame is silent.
double LevelSpread(NoteState& s, int64_t first, int64_t last, int64_t k) {
    double loudest = 0.0, quietest = DipLevel(s, first, k);
    for (int64_t f = first; f <= last; ++f) {
        const double v = DipLevel(s, f, k);
        loudest = std::max(loudest, v);
        quietest = std::min(quietest, v);
    }
    return quietest > 0.0 ? loudest / quietest : 0.0;
}

// Whether a rise of the level from frames [beforeFirst, beforeLast] to
// [afterFirst, afterLast] is a drum struck over the held note rather than
// a new attack: the note's fundamental (its grid note's loudest bin) holds
// within 1 dB while the mean level rises 4 dB more than the mean of the
// spectrum's bins off the note's first eight partials. The peak level
// follows a strike's short broadband transient that the spectrum's long
// probe windows hardly hear; a new note renews its fundamental or fills
// the spectrum as it raises the level. False where the fundamental is off
// the grid or a span is out of the ring.
bool StruckOver(NoteState& s, int64_t beforeFirst, int64_t beforeLast, int64_t afterFirst, int64_t afterLast) {
    const int64_t note = FloorDiv(static_cast<int64_t>(MedianCent(s)) + 50, 100) - s.param.lowestNote;
    if (note < 0 || note >= s.param.noteCount || !s.InRing(beforeFirst) || !s.InRing(afterLast)) return false;
    const auto partial = [](int64_t d) {
        return d == 0 || d == 12 || d == 19 || d == 24 || d == 28 || d == 31 || d == 34 || d == 36;
    };
    // Sums over each span: the fundamental, the level, the other bins.
    double fund[2] = {0.0, 0.0}, lev[2] = {0.0, 0.0}, other[2] = {0.0, 0.0};
    for (int side = 0; side < 2; ++side) {
        const int64_t first = side ? afterFirst : beforeFirst, last = side ? afterLast : beforeLast;
        for (int64_t f = first; f <= last; ++f) {
            fund[side] += s.BinAt(f, note);
            lev[side] += s.At(f).level;
            for (int64_t n = 0; n < s.param.noteCount; ++n) {
                if (!partial(n - note)) other[side] += s.BinAt(f, n);
            }
        }
        const double count = FrameIndexToDouble(last - first + 1);
        fund[side] /= count;
        lev[side] /= count;
        other[side] /= count;
    }
    if (!(fund[0] > 0.0) || !(lev[0] > 0.0) || !(other[0] > 0.0)) return false;
    const bool fundamentalHolds = fund[1] <= fund[0] * kStruckHold && fund[1] * kStruckHold >= fund[0];
    return fundamentalHolds && lev[1] * other[0] >= kStruckRatio * lev[0] * other[1];
}

// The ratio of the mean level of the span from j to that of the span before
// j (up), or its inverse (down); 0 when either is silent.
double StepRatio(NoteState& s, int64_t j, int64_t k, bool up) {
    const int64_t span = s.frames.step;
    const double before = MeanLevel(s, j - span, span, k), after = MeanLevel(s, j, span, k);
    if (!(before > 0.0) || !(after > 0.0)) return 0.0;
    return up ? after / before : before / after;
}

// A re-attack of the same pitch as a step of the level: the mean level of
// the 50 ms from a frame differs from that of the 50 ms before it by at
// least 1.5 dB and by twice the spread (loudest over quietest, in dB) of
// the level over the 300 ms before those, and the step is the largest of
// its neighbours. Where a note holds its level steadily (a wind, a bowed or
// sung note without tremolo), a new note on the same pitch shows as such a
// step even without a dip; where the level swings (a chorus, a tremolo)
// the spread keeps the rule quiet. A step down must then hold within 3 dB
// (or the spread), so that a release is not taken for a quieter note. The
// frame returned (or -1) is where the new note starts: for a step up, the
// latest lowest level of the 50 ms before it.
int64_t LevelStep(NoteState& s, int64_t k) {
    const int64_t span = s.frames.step;
    const int64_t j = k - span;  // the step's first frame: a whole span after it has been seen
    const int64_t historyFirst = std::max(j - span - s.frames.stepHistory, s.open.start + s.frames.settle);
    const int64_t historyLast = j - span - 1;
    if (k - s.open.start < s.frames.hold || historyLast - historyFirst + 1 < s.frames.stepMinHistory) return -1;
    const double spread = LevelSpread(s, historyFirst, historyLast, k);
    if (!(spread > 0.0)) return -1;
    const double need = std::max(kStepMinRatio, spread * spread);
    for (const bool up : {true, false}) {
        const double r = StepRatio(s, j, k, up);
        if (!(r >= need) || r < StepRatio(s, j - 1, k, up) || !(r > StepRatio(s, j + 1, k, up))) continue;
        if (up && StruckOver(s, j - span, j - 1, j, k - 1)) continue;
        if (up) {
            int64_t at = j - span;
            for (int64_t f = j - span + 1; f <= j; ++f) {
                if (s.At(f).level <= s.At(at).level) at = f;
            }
            return at;
        }
        double high = 0.0, low = s.At(j).level;
        for (int64_t f = j; f <= k; ++f) {
            high = std::max(high, s.At(f).level);
            low = std::min(low, s.At(f).level);
        }
        if (low > 0.0 && high / low <= std::max(kStepHoldRatio, spread)) return j;
    }
    return -1;
}

// A re-attack of the same pitch as a valley of the level: the level (read
// as a dip's) at a frame is the lowest of the 60 ms either side of it, and
// lies below the loudest level of each side by at least 3.5 dB and by twice
// the spread of the level over the 300 ms before (at least 150 ms of it
// after the attack settled). A steady wind or bowed note re-articulated
// with a short break of the breath or the bow dips by a few dB for a few
// tens of milliseconds, too briefly for the mean levels of a step and too
// little for the held rise; where the level swings (a chorus, a tremolo)
// the spread keeps the rule quiet. The frame returned (or -1) is where the
// new note starts.
int64_t LevelValley(NoteState& s, int64_t k) {
    const int64_t span = s.frames.valley;
    const int64_t j = k - span;
    const int64_t historyFirst = std::max(j - span - s.frames.stepHistory, s.open.start + s.frames.settle);
    const int64_t historyLast = j - span - 1;
    if (k - s.open.start < s.frames.hold || historyLast - historyFirst + 1 < s.frames.stepMinHistory) return -1;
    const double dip = DipLevel(s, j, k);
    if (!(dip > 0.0) || dip < s.open.maxLevel * kOnsetFloorRatio) return -1;
    double before = 0.0, after = 0.0;
    for (int64_t f = j - span; f < j; ++f) {
        if (DipLevel(s, f, k) < dip) return -1;
        before = std::max(before, s.At(f).level);
    }
    for (int64_t f = j + 1; f <= k; ++f) {
        if (DipLevel(s, f, k) <= dip) return -1;
        after = std::max(after, s.At(f).level);
    }
    const double spread = LevelSpread(s, historyFirst, historyLast, k);
    if (!(spread > 0.0)) return -1;
    return std::min(before, after) >= std::max(kValleyMinRatio, spread * spread) * dip ? j : -1;
}

// Whether the pitch glides into a run of a new pitch that starts at frame
// k: the frame before it lies more than half the split distance from the
// note's median on the run's side, and the one before that more than a
// quarter. Vibrato and slides glide, and must last
// as long as a change to the octave; a legato step jumps.
bool GlidesInto(NoteState& s, int64_t k) {
    if (!s.InRing(k - 2) || !s.At(k - 1).voiced || !s.At(k - 2).voiced) return false;
    const int64_t median = MedianCent(s);
    const int64_t earlier = static_cast<int64_t>(s.At(k - 2).cent) - median;
    const int64_t before = static_cast<int64_t>(s.At(k - 1).cent) - median;
    const int64_t now = static_cast<int64_t>(s.At(k).cent) - median;
    return (earlier > 0) == (now > 0) && (before > 0) == (now > 0) && 2 * std::llabs(before) > kSplitCents &&
           4 * std::llabs(earlier) > kSplitCents;
}

// The note's upper partials (2 to 6 times its frequency) over its
// fundamental, each summed over the frames first..last, read from the
// loudest bin of each grid note; 0 when the fundamental is silent there,
// off the grid or out of the ring.
double Brightness(NoteState& s, int64_t first, int64_t last) {
    const int64_t note = FloorDiv(static_cast<int64_t>(MedianCent(s)) + 50, 100) - s.param.lowestNote;
    if (note < 0 || note >= s.param.noteCount) return 0.0;
    double fund = 0.0, upper = 0.0;
    for (int64_t f = first; f <= last; ++f) {
        if (!s.InRing(f)) return 0.0;
        fund += s.BinAt(f, note);
        for (const int64_t o : kPartialSemitones) {
            if (note + o < s.param.noteCount) upper += s.BinAt(f, note + o);
        }
    }
    return fund > 0.0 ? upper / fund : 0.0;
}

// A re-attack of the same pitch shown by the spectrum: the level rises from
// its dip by 4 dB (and 4 dB more than any such rise the note showed once
// its attack had settled), and over the 20 ms after the dip the note's
// upper partials stand 10 dB higher against its fundamental than over the
// 50 ms before it. A re-struck or re-bowed note renews its upper partials
// with its attack; a swell raises all partials together.
bool BrightReattack(NoteState& s, int64_t dip, int64_t k, double swing) {
    if (!(swing >= kBrightRiseRatio * std::max(1.0, s.open.swing))) return false;
    const double before = Brightness(s, dip - s.frames.rise, dip - 1);
    const double after = Brightness(s, dip + 1, std::min(k, dip + s.frames.dip));
    return before > 0.0 && after >= kBrightRatio * before;
}

// The grid note nearest a cent value, as an index into the grid (may lie off it).
int64_t GridNoteOf(const NoteState& s, int64_t cent) { return FloorDiv(cent + 50, 100) - s.param.lowestNote; }

// Whether the pending run of a new pitch, which the frame at cent ends (it
// lies more than 50 cents from the run), was a grace note: it lasted 30 ms,
// jumped (no glide) from C3 up to a pitch other than the octave, and over
// at least 30 ms of its frames the spectrum shows its note's bin at least as
// loud as both the old note's and the next pitch's. A grace note of 40-80 ms
// is often shown by the pitch for less than a change must last; a slip of
// the pitch at an attack or a glide through the pitches between two notes
// leaves the bins of the notes either side louder.
bool EndsGraceRun(NoteState& s, int64_t k, int32_t cent) {
    if (s.runLength < s.frames.graceRun || s.runGlided) return false;
    const int64_t run = RunMedian(s);
    if (std::llabs(static_cast<int64_t>(cent) - run) <= kRunCents || run < 100 * kGraceLowestNote) return false;
    const int64_t median = MedianCent(s);
    if (std::llabs(std::llabs(run - median) - kOctaveCents) < kOctaveTolerance) return false;
    const int64_t grace = GridNoteOf(s, run), old = GridNoteOf(s, median), next = GridNoteOf(s, cent);
    for (const int64_t n : {grace, old, next}) {
        if (n < 0 || n >= s.param.noteCount) return false;
    }
    if (grace == old || grace == next || next == old) return false;
    int64_t shown = 0;
    for (int64_t f = s.runFrames[0]; f < k; ++f) {
        if (!s.InRing(f)) continue;
        const uint16_t g = s.BinAt(f, grace);
        if (g > 0 && g >= s.BinAt(f, old) && g >= s.BinAt(f, next)) ++shown;
    }
    return shown >= s.frames.graceRun;
}

// The note's partials 1 to 6 summed in frame f (partialSum) and the floor
// between them (the bins 2 to 6 semitones below the note's own and 3 to 9
// above it: none of them a partial) over that sum; the floor counts at
// least 1, the row's resolution. Both 0 when the note's bin is off the grid
// or its partials are silent.
void RenewalOf(NoteState& s, int64_t note, int64_t f, double& partialSum, double& floorRatio) {
    partialSum = floorRatio = 0.0;
    if (note < 0 || note >= s.param.noteCount || !s.InRing(f)) return;
    double on = s.BinAt(f, note), off = 0.0;
    for (const int64_t o : kPartialSemitones) {
        if (note + o < s.param.noteCount) on += s.BinAt(f, note + o);
    }
    for (const int64_t o : kFloorBelowSemitones) {
        if (note + o >= 0) off += s.BinAt(f, note + o);
    }
    for (const int64_t o : kFloorAboveSemitones) {
        if (note + o < s.param.noteCount) off += s.BinAt(f, note + o);
    }
    if (!(on > 0.0)) return;
    partialSum = on;
    floorRatio = std::max(off, 1.0) / on;
}

// RenewalOf read as a dip's: the louder of the span from f (up to the
// newest frame k), each value on its own. Kept in the frame for the note
// once the frames of its span are in.
void RenewalSpan(NoteState& s, int64_t note, int64_t f, int64_t k, double& partialSum, double& floorRatio) {
    RingFrame& r = s.At(f);
    const bool complete = f + s.frames.dip - 1 <= k;
    if (complete && r.renewNote == note + 1) {
        partialSum = r.renewPartials;
        floorRatio = r.renewFloor;
        return;
    }
    RenewalOf(s, note, f, partialSum, floorRatio);
    for (int64_t g = f + 1; g < f + s.frames.dip && g <= k; ++g) {
        double on = 0.0, ratio = 0.0;
        RenewalOf(s, note, g, on, ratio);
        partialSum = std::max(partialSum, on);
        floorRatio = std::max(floorRatio, ratio);
    }
    if (complete) {
        r.renewNote = note + 1;
        r.renewPartials = partialSum;
        r.renewFloor = floorRatio;
    }
}

double MedianOf(double* values, int64_t count) {
    double* mid = values + (count - 1) / 2;
    std::nth_element(values, mid, values + count);
    return *mid;
}

// A re-attack of the same pitch shown by the floor of the spectrum between
// the note's partials. A new attack (a bow's or a breath's noise, a
// consonant, the quick change of the partials' amplitude as a new voice
// takes over from the old one) spreads energy into the bins between the
// partials, while a swell, vibrato or a chorus's beating moves the partials
// and leaves those bins quiet. Judged 150 ms after the frame t = k - 150 ms,
// so the note held on past it (a release's fall into the floor is no
// attack): the floor against the note's partials 1 to 6 (RenewalOf, read as
// the louder of 20 ms) stands at t 9 dB above its median over the 200 ms
// before t up to 50 ms before it, and no higher at the frame after; and
// the partials dipped (the old note fading) 3 dB below their median there
// within the 100 ms up to t, and the level of the 20 ms either side of t
// stayed within 1 dB above its median there: a drum hit over the note adds
// its own noise between the partials, but also its own peak to the level,
// while a new attack grows out of the old note's fading. The new note
// starts at the latest lowest level (read as a dip's) of those 100 ms, at
// least 200 ms into the note. The frame returned (or -1) is where the new
// note starts; without a spectrum row the rule is silent.
int64_t RenewedAttack(NoteState& s, int64_t k) {
    const int64_t t = k - s.frames.renewWait;
    if (t - s.open.start < s.frames.hold) return -1;
    const int64_t first = std::max(t - s.frames.renewHistory, s.open.start + s.frames.settle);
    const int64_t last = t - s.frames.renewRecent;
    if (last < first || !s.InRing(first)) return -1;
    const int64_t note = FloorDiv(static_cast<int64_t>(MedianCent(s)) + 50, 100) - s.param.lowestNote;
    double partials = 0.0, floor = 0.0, nextPartials = 0.0, nextFloor = 0.0;
    RenewalSpan(s, note, t, k, partials, floor);
    RenewalSpan(s, note, t + 1, k, nextPartials, nextFloor);
    if (!(floor > 0.0) || floor < nextFloor) return -1;
    double* values = s.renewScratch.get();
    const int64_t count = last - first + 1;
    for (int64_t f = first; f <= last; ++f) {
        double on = 0.0, ratio = 0.0;
        RenewalSpan(s, note, f, k, on, ratio);
        values[f - first] = ratio;
    }
    const double floorMedian = MedianOf(values, count);
    if (!(floorMedian > 0.0) || floor < kRenewRatio * floorMedian) return -1;
    for (int64_t f = first; f <= last; ++f) {
        double on = 0.0, ratio = 0.0;
        RenewalSpan(s, note, f, k, on, ratio);
        values[f - first] = on;
    }
    const double partialMedian = MedianOf(values, count);
    for (int64_t f = first; f <= last; ++f) values[f - first] = s.At(f).level;
    const double levelMedian = MedianOf(values, count);
    if (LoudestLevel(s, t - s.frames.dip, std::min(k, t + s.frames.dip)) > kRenewLevelRatio * levelMedian) return -1;
    const int64_t from = std::max(s.open.start + s.frames.hold, t - s.frames.renewBack);
    if (from > t) return -1;
    double lowestPartials = partials;
    int64_t at = from;
    for (int64_t f = from; f <= t; ++f) {
        double on = 0.0, ratio = 0.0;
        RenewalSpan(s, note, f, k, on, ratio);
        lowestPartials = std::min(lowestPartials, on);
        if (DipLevel(s, f, k) <= DipLevel(s, at, k)) at = f;
    }
    return lowestPartials * kRenewDipRatio <= partialMedian ? at : -1;
}

// The rise of the level at the frame after f over the loudest level of
// the 20 ms up to f (each at least 1, the level's resolution): a single
// low frame before it (voices beating) makes no rise.
double RiseAt(NoteState& s, int64_t f) {
    return std::max(s.At(f + 1).level, 1.0) / std::max(LoudestLevel(s, f + 1 - s.frames.dip, f), 1.0);
}

// A re-attack of the same pitch as a sharp rise of the level: a plucked or
// struck note (a guitar, a harp, a vibraphone, a piano) struck again while
// it still rings. Judged 50 ms after the frame j = k - 50 ms: the level of
// the frame after j stands 5 dB above the loudest of the 20 ms up to j
// (RiseAt), the steepest rise of its neighbours and 4 dB steeper than any
// the note showed once its attack had settled (a tremolo's, a vibraphone's
// motor); it stays for the next 50 ms 2 dB above the lowest of those 20 ms
// and 1 dB above the loudest level of the 70 ms up to j (a rise out of a
// short dip back to where the level was is no new strike); and the note's
// partials 1 to 6 rise too, by 4 dB from their lowest of the 50 ms up to j
// to their loudest of the 50 ms after, which a drum hit over the note,
// raising the level with its own noise, does not do. The new note starts
// at the latest lowest level of those 20 ms, at least 200 ms into the
// note. The frame returned (or -1) is where the new note starts; without a
// spectrum row the rule is silent.
int64_t SharpRise(NoteState& s, int64_t k) {
    const int64_t j = k - s.frames.rise;
    const int64_t low = j + 1 - s.frames.dip;
    if (j - s.open.start < s.frames.hold || !s.InRing(low - 1 - s.frames.rise)) return -1;
    // The note's own steepest rise, over its frames up to 2 x 20 ms before j.
    for (int64_t f = std::max(s.open.fastestNext, s.open.start + s.frames.settle); f <= j - 2 * s.frames.dip; ++f) {
        if (s.InRing(f + 1 - s.frames.dip)) s.open.fastestRise = std::max(s.open.fastestRise, RiseAt(s, f));
        s.open.fastestNext = f + 1;
    }
    const double rise = RiseAt(s, j);
    // The rise after j is a neighbour once its frame is in (not where the
    // rise reach is a single frame: the ring slot after k holds an old frame).
    if (!(rise >= std::max(kSharpRiseRatio, kSharpOverRatio * s.open.fastestRise)) || rise < RiseAt(s, j - 1) ||
        (j + 2 <= k && rise < RiseAt(s, j + 1))) {
        return -1;
    }
    int64_t at = low;
    for (int64_t f = low; f <= j; ++f) {
        if (s.At(f).level <= s.At(at).level) at = f;
    }
    double after = s.At(j + 1).level;
    for (int64_t f = j + 2; f <= k; ++f) after = std::min(after, s.At(f).level);
    if (!(after >= kSharpHeldRatio * s.At(at).level) ||
        !(after >= kSharpAboveRatio * LoudestLevel(s, low - s.frames.rise, j))) {
        return -1;
    }
    const int64_t note = FloorDiv(static_cast<int64_t>(MedianCent(s)) + 50, 100) - s.param.lowestNote;
    double before = 0.0, loudest = 0.0;
    for (int64_t f = j - s.frames.rise; f <= k; ++f) {
        double partials = 0.0, ratio = 0.0;
        RenewalOf(s, note, f, partials, ratio);
        if (f <= j) {
            before = f == j - s.frames.rise ? partials : std::min(before, partials);
        } else {
            loudest = std::max(loudest, partials);
        }
    }
    return before > 0.0 && loudest >= kSharpPartialsRatio * before ? at : -1;
}

void Track(NoteState& s, int64_t k, MKT_Note* out, int32_t& written) {
    const int32_t cent = s.At(k).cent;
    if (s.counted > 0 && EndsGraceRun(s, k, cent)) SplitAtRun(s, false, out, written, 'G');
    if (s.counted > 0) {
        const int64_t deviation = std::llabs(static_cast<int64_t>(cent) - MedianCent(s));
        if (deviation > kSplitCents) {
            if (s.runLength > 0 && std::llabs(static_cast<int64_t>(cent) - RunMedian(s)) > kRunCents) s.runLength = 0;
            if (s.runLength == 0) s.runGlided = GlidesInto(s, k);
            if (s.runLength < s.frames.octaveChange) s.runFrames[static_cast<size_t>(s.runLength++)] = k;
            const bool octave = std::llabs(deviation - kOctaveCents) < kOctaveTolerance;
            if (s.runLength >= (octave ? s.frames.octaveChange : s.runGlided ? s.frames.glideChange : s.frames.change)) {
                SplitAtRun(s, octave, out, written);
                return;
            }
        } else {
            s.runLength = 0;
            Count(s, k);
        }
    } else {
        Count(s, k);
    }
    // A re-attack: the level stays 8 dB above its lowest point of the 50 ms
    // before for 50 ms, and 8 dB more than any such rise the note showed
    // once its attack had settled (a chorus's or a tremolo's swing). A
    // frame's rise joins that history only when it is 100 ms old, so that a
    // rise still going on is not taken for the note's swing.
    const int64_t rise = s.frames.rise;
    s.At(k).swing = 0.0;
    if (k - 2 * rise >= s.open.start + s.frames.settle) {
        // The dip's level is the louder of its 20 ms: a single low frame
        // (voices beating, or cancelling for a moment) is no dip.
        int64_t dip = k - 2 * rise;
        double dipLevel = DipLevel(s, dip, k);
        for (int64_t f = dip + 1; f <= k - rise; ++f) {
            const double v = DipLevel(s, f, k);
            if (v < dipLevel) {
                dip = f;
                dipLevel = v;
            }
        }
        double held = s.At(k).level;
        for (int64_t f = k - s.frames.held + 1; f < k; ++f) held = std::min(held, s.At(f).level);
        const double swing = dipLevel > 0.0 ? held / dipLevel : (held > 0.0 ? 1e9 : 1.0);
        // Swings from a dip more than 20 dB below the note's loudest frame are
        // an attack's own rise or a decay's end, not the note's shake.
        if (dipLevel >= s.open.maxLevel * kOnsetFloorRatio) s.At(k).swing = swing;
        const int64_t old = k - 2 * rise;
        if (old - 2 * rise >= s.open.start + s.frames.settle) s.open.swing = std::max(s.open.swing, s.At(old).swing);
        if (k - s.open.start >= s.frames.hold && held > 0.0 && swing >= kRiseRatio * std::max(1.0, s.open.swing) &&
            !StruckOver(s, dip - rise, dip - 1, k - s.frames.held + 1, k)) {
            SplitAtReattack(s, dip, k, out, written);
            return;
        }
        if (k - s.open.start >= s.frames.hold && held > 0.0 && dipLevel >= s.open.maxLevel * kOnsetFloorRatio &&
            BrightReattack(s, dip, k, swing)) {
            SplitAtReattack(s, dip, k, out, written);
            return;
        }
    }
    const int64_t valley = LevelValley(s, k);
    if (valley >= 0) {
        SplitAtReattack(s, valley, k, out, written);
        return;
    }
    const int64_t step = LevelStep(s, k);
    if (step >= 0) {
        SplitAtReattack(s, step, k, out, written);
        return;
    }
    const int64_t renewed = RenewedAttack(s, k);
    if (renewed >= 0) {
        SplitAtReattack(s, renewed, k, out, written);
        return;
    }
    const int64_t struck = SharpRise(s, k);
    if (struck >= 0) SplitAtReattack(s, struck, k, out, written);
}

// Whether a voiced frame at cent, after an unvoiced gap longer than the
// plain bridge, continues the open note: the pitch is back within 50 cents
// of the note's median and no frame of the gap fell more than 6 dB below
// the last voiced one. A held or decaying note that loses its voicing for
// a moment (a drum hit over it, a decay the voicing doubts) keeps its
// level through the gap; a release before a repeated note falls.
// Whether no frame of the unvoiced gap before frame k fell more than 6 dB
// below the last voiced frame. A held or decaying note that loses its
// voicing for a moment (a drum hit over it, a decay the voicing doubts, a
// legato change the voicing drops) keeps its level through the gap; a
// release before a repeated note, or before a rest, falls.
bool LevelHeldThroughGap(NoteState& s, int64_t k) {
    const double floor = s.At(s.lastVoiced).level * kBridgeRatio;
    for (int64_t f = s.lastVoiced + 1; f < k; ++f) {
        if (!(s.At(f).level >= floor)) return false;
    }
    return true;
}

// Whether a voiced frame at cent, after an unvoiced gap longer than the
// plain bridge, continues the open note: the pitch is back within 50 cents
// of the note's median and the level held through the gap.
bool BridgesGap(NoteState& s, int64_t k, int32_t cent) {
    if (!s.open.active || s.counted == 0) return false;
    if (std::llabs(static_cast<int64_t>(cent) - MedianCent(s)) > kSteadyCents) return false;
    return LevelHeldThroughGap(s, k);
}

// Ends the voiced region before a gap at frame k that does not continue
// the open note. Where the level held through the gap, the sound went on:
// a new note began in it (a legato change whose transition the voicing
// dropped), and its onset is placed 30 ms back, not before the old note's
// end.
void CloseAtGap(NoteState& s, int64_t k, MKT_Note* out, int32_t& written) {
    const bool held = LevelHeldThroughGap(s, k);
    CloseRegion(s, s.lastVoiced + 1, out, written);
    if (!held) return;
    s.inRegion = true;
    s.runLength = 0;
    OpenAt(s, k, std::max(s.lastOffset, k - s.frames.heldBack), 'S', true);
}

}  // namespace

NoteState* CreateNoteState(const MKT_NoteParam& param) {
    Buffer<NoteState> holder;
    if (!AllocBuffer(holder, 1)) return nullptr;
    NoteState* s = new (holder.get()) NoteState();
    s->param = param;
    s->frames = NoteFramesFor(param.sampleRate, param.frameStep);
    const NoteFrames& f = s->frames;
    // Every look back stays within the ring: the longest reach plus the
    // frames a run of a new pitch can span with bridged gaps, and the
    // longest unvoiced gap a note may be continued across. (A level
    // step looks back 2 x step + stepHistory + dip, 420 ms, and a valley
    // 2 x valley + stepHistory + dip, 440 ms, the upper partials of a
    // re-attack 3 x rise, 150 ms, and the noise between the partials
    // renewWait + renewHistory + dip, 370 ms, and a sharp rise 2 x rise +
    // dip, 120 ms: well within.)
    s->ringSize = f.onsetBack + f.legatoBack + f.offsetBack + f.releaseWindow + 2 * f.rise + 2 * f.minSegment +
                  f.octaveChange * (f.gap + 1) + f.bridge + 8;
    s->histogramLow = (static_cast<int64_t>(param.lowestNote) - 13) * 100;
    s->histogramSize = (static_cast<int64_t>(param.noteCount) + 26) * 100 + 1;
    const size_t ring = static_cast<size_t>(s->ringSize);
    if (!AllocBuffer(s->ring, ring) || !AllocBuffer(s->ringBins, ring * static_cast<size_t>(param.noteCount)) ||
        !AllocBuffer(s->runCents, static_cast<size_t>(f.octaveChange)) ||
        !AllocBuffer(s->runFrames, static_cast<size_t>(f.octaveChange)) ||
        !AllocBuffer(s->histogram, static_cast<size_t>(s->histogramSize)) ||
        !AllocBuffer(s->renewScratch, static_cast<size_t>(f.renewHistory + 1))) {
        s->~NoteState();
        return nullptr;
    }
    holder.release();
    return s;
}

int64_t SpectrumRowLength(const NoteState& state) {
    return static_cast<int64_t>(state.param.noteCount) * state.param.binsPerNote;
}

void DestroyNoteState(NoteState* state) {
    if (state == nullptr) return;
    state->~NoteState();
    ReleaseBlock(state);
}

void PushNoteFrame(NoteState& s, bool voiced, int32_t cent, int32_t level, const uint16_t* spectrumRow,
                   MKT_Note* out, int32_t& written) {
    const int64_t k = s.frame++;
    RingFrame& r = s.At(k);
    r.cent = cent;
    r.voiced = voiced ? 1 : 0;
    r.inHistogram = 0;
    r.level = AmplitudeOf(level);
    r.noteMaxSoFar = 0.0;
    r.swing = 0.0;
    r.dip = 0.0;
    r.renewNote = 0;
    // The span of the dip that starts dip - 1 frames back is now complete.
    if (const int64_t first = k - s.frames.dip + 1; first >= 0) s.At(first).dip = LoudestLevel(s, first, k);
    const int32_t bins = s.param.binsPerNote;
    uint16_t* row = &s.ringBins[static_cast<size_t>((k % s.ringSize) * s.param.noteCount)];
    for (int32_t n = 0; n < s.param.noteCount; ++n) {
        uint16_t loudest = 0;
        if (spectrumRow) {
            for (int32_t b = 0; b < bins; ++b) loudest = std::max(loudest, spectrumRow[n * bins + b]);
        }
        row[n] = loudest;
    }
    if (voiced) {
        if (s.inRegion && s.unvoicedRun > s.frames.gap && !BridgesGap(s, k, cent)) CloseAtGap(s, k, out, written);
        if (!s.inRegion) {
            s.inRegion = true;
            s.runLength = 0;
            OpenAt(s, k, k, 'S', false);
        }
        s.unvoicedRun = 0;
        s.lastVoiced = k;
        Track(s, k, out, written);
    } else if (s.inRegion && ++s.unvoicedRun > s.frames.bridge) {
        CloseRegion(s, s.lastVoiced + 1, out, written);
    }
    if (s.open.active && !s.open.onsetPlaced && k + 1 - s.open.start >= s.frames.minSegment) {
        PlaceStartOnset(s, k + 1);
    }
    if (s.closed.pending && s.open.active && k + 1 - s.open.start >= s.frames.minSegment) Emit(s, out, written);
}

bool PeekOpenNote(const NoteState& s, MKT_Note& note) {
    if (!s.open.active || !s.open.onsetPlaced || s.counted == 0) return false;
    const int64_t steady = SteadyCount(s);
    if (steady < s.frames.minNote || 2 * steady < s.counted) return false;
    note.onsetFrame = s.open.onset;
    note.offsetFrame = s.frame;
    note.onsetSeconds = SecondsOf(s, note.onsetFrame);
    note.offsetSeconds = SecondsOf(s, note.offsetFrame);
    note.cent = MedianCent(s);
    note.note = static_cast<int32_t>(FloorDiv(static_cast<int64_t>(note.cent) + 50, 100));  // nearest, halves up
    note.velocity = VelocityOfLevel(s.open.maxLevel);
    note.reserved = 0;
    return true;
}

void FinishNoteState(NoteState& s, MKT_Note* out, int32_t& written) {
    if (s.inRegion) CloseRegion(s, s.lastVoiced + 1, out, written);
    Emit(s, out, written);
    const MKT_NoteParam param = s.param;
    s.frame = 0;
    s.inRegion = false;
    s.lastVoiced = s.unvoicedRun = s.lastOffset = s.runLength = 0;
    s.open = OpenNote{};
    s.closed.pending = false;
    s.param = param;
    ClearHistogram(s);
}

}  // namespace mkt

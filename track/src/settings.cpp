// The checked-settings call: each value a user gives either refused by one
// named rule or resolved to the core record's fields, and the rounding of a
// time to whole sample frames.
#include <cmath>

#include "morvik.h"
#include "morvik_track.h"
#include "track_numeric.h"

namespace {

// The same 0 and 127 appear as integer literals where Resolve converts the notes and checks the
// top note, so a change here has to be made there too.
constexpr double kLowestNoteMin = 0.0, kHighestNoteMax = 127.0;
// Shared by Resolve and MKT_GetBinNotes. Resolve repeats it as the integer 20 when it converts
// binsPerNote, and the overflow reasoning in TopBinCents and MKT_GetBinNotes rests on it.
constexpr double kBinsMax = 20.0;
constexpr double kChannelModeMax = 3.0;

// Ties a request to the caller's output record by reference, so nothing is copied and a refusal is
// written straight into what the caller reads. The bounds in a refusal are mostly in the unit the
// user chose; those for a grid bound given in hertz are note numbers.
struct Check {
    const MKT_SettingsRequest& in;
    MKT_Settings& out;

    // Records the refusal; the other outputs stay 0.
    int32_t Refuse(int32_t code, int32_t field, double least, double most) {
        out = MKT_Settings{};
        out.field = field;
        out.least = least;
        out.most = most;
        return code;
    }
};

// The rule a count or a note number breaks, or 0: NaN, a fraction, then
// the range (infinities fail the range).
int32_t WholeRule(double v, double least, double most) {
    // NaN has to be caught first: it compares false with both bounds and would otherwise pass as
    // valid. The fraction test comes before the range, so 200.5 against 0..127 is refused as not
    // whole, not as too large.
    if (std::isnan(v)) return MKT_REFUSED_NOT_A_NUMBER;
    if (std::isfinite(v) && v != mkt::FloorOf(v)) return MKT_REFUSED_NOT_WHOLE;
    if (v < least) return MKT_REFUSED_TOO_SMALL;
    if (v > most) return MKT_REFUSED_TOO_LARGE;
    return 0;
}

// The rule a real value breaks, or 0; above least when open, else at least.
int32_t RealRule(double v, double least, bool open, double most) {
    if (std::isnan(v)) return MKT_REFUSED_NOT_A_NUMBER;
    // When open, a value equal to least is refused; otherwise it passes. An infinity needs no test
    // of its own, as it fails one of the two comparisons when the bounds are finite.
    if (open ? !(v > least) : v < least) return MKT_REFUSED_TOO_SMALL;
    if (v > most) return MKT_REFUSED_TOO_LARGE;
    return 0;
}

// A grid bound as a note number (a double, so that a note far out of any
// range compares as such): NOTE as given, HZ through MK_Freq2Nnum. 0, or
// the rule a frequency breaks (NaN, not above 0).
int32_t NoteOf(double value, int32_t unit, double ref, double* note) {
    // An infinite note passes here on purpose: the caller's range checks refuse it. *note is
    // written only when 0 is returned.
    if (unit == MKT_UNIT_NOTE) {
        if (std::isnan(value)) return MKT_REFUSED_NOT_A_NUMBER;
        if (std::isfinite(value) && value != mkt::FloorOf(value)) return MKT_REFUSED_NOT_WHOLE;
        *note = value;
        return 0;
    }
    if (std::isnan(value)) return MKT_REFUSED_NOT_A_NUMBER;
    if (!(value > 0.0)) return MKT_REFUSED_TOO_SMALL;
    const int32_t n = MK_Freq2Nnum(value, ref);
    // INT32_MIN: no 32-bit note number; far below or above every grid.
    if (n == INT32_MIN) *note = value < ref ? -INFINITY : INFINITY;
    else *note = static_cast<double>(n);
    return 0;
}

// The pitch of the top bin of a grid in whole cents (rounded up): bin i
// sits at lowest + (i - bins / 2) / bins semitones.
int32_t TopBinCents(int32_t lowest, int32_t count, int32_t bins) {
    // Index of the top bin counted from the lowest note's centre bin. With count 1 and bins 3 it
    // is 3 - 1 - 1 = 1, one third of a semitone up. It is never negative for count and bins of at
    // least 1, which the rounding up below needs.
    const int32_t offset = count * bins - 1 - bins / 2;  // at most 128 x 20
    // Adding bins - 1 before the integer division rounds up: for offset 1 and bins 3, (100 + 2) /
    // 3 = 34 cents, where the exact value is 33.33.
    return lowest * 100 + (offset * 100 + bins - 1) / bins;
}

// A top bin exactly at half the rate still fits. Since the cents are rounded up, a bin less than
// one cent under the limit may be refused, but rounding down never lets one through.
bool TopBinFits(int32_t lowest, int32_t count, int32_t bins, double ref, int32_t rate) {
    return MK_Cent2Freq(TopBinCents(lowest, count, bins), ref) <= static_cast<double>(rate) / 2.0;
}

// The samples of a time at rate, rounded half up (not converted).
double SamplesOfTime(double amount, int32_t unit, int32_t rate) {
    // The result stays a double so that callers can check its range before converting. For
    // example, 5.8 ms at 44100 gives 255.78, rounded to 256.
    const double r = static_cast<double>(rate);
    return mkt::RoundHalfUp(unit == MKT_UNIT_MILLISECONDS ? amount * r / 1000.0 : amount * r);
}

bool IsTimeUnit(int32_t unit) { return unit == MKT_UNIT_SECONDS || unit == MKT_UNIT_MILLISECONDS; }

// The length of one second in unit.
double SecondIn(int32_t unit) { return unit == MKT_UNIT_MILLISECONDS ? 1000.0 : 1.0; }

// Runs before Resolve, whose last branches take what remains for granted: a hop not in samples is
// a time, a level window in no listed unit is a time, and a bound that is not a note is in hertz.
// A new unit therefore needs a branch there as well as an entry here. Any unknown flag bit fails
// too.
bool UnitsAreKnown(const MKT_SettingsRequest& q) {
    const bool hop = q.hopUnit == MKT_UNIT_SAMPLES || IsTimeUnit(q.hopUnit);
    const bool lowest = q.lowestUnit == MKT_UNIT_NOTE || q.lowestUnit == MKT_UNIT_HZ;
    const bool highest = q.highestUnit == MKT_UNIT_COUNT || q.highestUnit == MKT_UNIT_NOTE ||
                         q.highestUnit == MKT_UNIT_HZ;
    const bool window = q.levelWindowUnit == MKT_UNIT_PER_SECOND || q.levelWindowUnit == MKT_UNIT_SAMPLES ||
                        IsTimeUnit(q.levelWindowUnit) || q.levelWindowUnit == MKT_UNIT_RECORD;
    const bool flags = (q.flags & ~(MKT_SETTINGS_WITHOUT_RATE | MKT_SETTINGS_FOR_NOTES)) == 0;
    return hop && lowest && highest && window && flags;
}

// Checks the fields in a fixed order and stops at the first broken rule, so one refusal is
// reported even if several values are bad. Later steps use earlier results: hertz bounds need the
// reference, the Nyquist check needs the grid and the rate, and times need the rate. Results stay
// in locals until every check has passed, so a refused request never leaves half-resolved
// settings.
int32_t Resolve(Check& c) {
    const MKT_SettingsRequest& q = c.in;
    MKT_Limits limits;
    MKT_GridLimits grid;
    MKT_GetLimits(&limits);
    MKT_GetGridLimits(&grid);
    // Without a rate, rate stays 0, the Nyquist check is skipped, and a hop or level window given
    // as a time is checked but resolves to 0.
    const bool haveRate = (q.flags & MKT_SETTINGS_WITHOUT_RATE) == 0;
    const bool forNotes = (q.flags & MKT_SETTINGS_FOR_NOTES) != 0;
    int32_t code;

    int32_t rate = 0;
    if (haveRate) {
        if ((code = WholeRule(q.sampleRate, 1.0, MKT_SAMPLE_RATE_MAX)) != 0) {
            return c.Refuse(code, MKT_FIELD_SAMPLE_RATE, 1.0, MKT_SAMPLE_RATE_MAX);
        }
        // WholeRule has already proved the value whole and in range, so the result of the
        // conversion is ignored, here and in the similar calls after a WholeRule check.
        mkt::WholeInt32Within(q.sampleRate, 1, MKT_SAMPLE_RATE_MAX, &rate);
    }
    // Comes before the grid because NoteOf passes the reference on when it turns hertz into notes.
    if ((code = RealRule(q.refFreq, limits.refFreqMin, false, limits.refFreqMax)) != 0) {
        return c.Refuse(code, MKT_FIELD_REF, limits.refFreqMin, limits.refFreqMax);
    }
    const double ref = q.refFreq;

    // The grid: a lowest note 0..127 and a top note from it up to 127.
    double lowNote = 0.0;
    if ((code = NoteOf(q.lowest, q.lowestUnit, ref, &lowNote)) != 0) {
        return c.Refuse(code, MKT_FIELD_LOWEST, kLowestNoteMin, kHighestNoteMax);
    }
    // Compared as doubles, before any conversion, because NoteOf can return an infinity.
    if (lowNote < kLowestNoteMin) return c.Refuse(MKT_REFUSED_TOO_SMALL, MKT_FIELD_LOWEST, kLowestNoteMin, kHighestNoteMax);
    if (lowNote > kHighestNoteMax) return c.Refuse(MKT_REFUSED_TOO_LARGE, MKT_FIELD_LOWEST, kLowestNoteMin, kHighestNoteMax);
    int32_t lowest = 0;
    mkt::WholeInt32Within(lowNote, 0, 127, &lowest);

    int32_t count = 0;
    if (q.highestUnit == MKT_UNIT_COUNT) {
        const double most = grid.noteCountMax;
        if ((code = WholeRule(q.highest, grid.noteCountMin, most)) != 0) {
            return c.Refuse(code, MKT_FIELD_HIGHEST, grid.noteCountMin, most);
        }
        mkt::WholeInt32Within(q.highest, grid.noteCountMin, grid.noteCountMax, &count);
        // The count includes the lowest note, so the top note is lowest + count - 1. From note
        // 100, 28 notes end exactly at 127, which is the 128 - lowest reported as the most.
        if (lowest + count - 1 > 127) {
            return c.Refuse(MKT_REFUSED_ABOVE_NOTE_127, MKT_FIELD_HIGHEST, grid.noteCountMin, 128 - lowest);
        }
    } else {
        double highNote = 0.0;
        if ((code = NoteOf(q.highest, q.highestUnit, ref, &highNote)) != 0) {
            return c.Refuse(code, MKT_FIELD_HIGHEST, lowest, kHighestNoteMax);
        }
        if (highNote < lowNote) return c.Refuse(MKT_REFUSED_BELOW_LOWEST, MKT_FIELD_HIGHEST, lowest, kHighestNoteMax);
        if (highNote > kHighestNoteMax) {
            return c.Refuse(MKT_REFUSED_ABOVE_NOTE_127, MKT_FIELD_HIGHEST, lowest, kHighestNoteMax);
        }
        int32_t high = 0;
        mkt::WholeInt32Within(highNote, lowest, 127, &high);
        // Both ends belong to the grid: notes 60 to 71 make 12.
        count = high - lowest + 1;
    }

    if ((code = WholeRule(q.binsPerNote, 1.0, kBinsMax)) != 0) {
        return c.Refuse(code, MKT_FIELD_BINS, 1.0, kBinsMax);
    }
    int32_t bins = 0;
    mkt::WholeInt32Within(q.binsPerNote, 1, 20, &bins);

    // Every bin at or below half the sample rate.
    if (haveRate && !TopBinFits(lowest, count, bins, ref, rate)) {
        // Searches downwards for the largest count that fits, so that the refusal can name it. If
        // not even one note fits, fits ends at 0 and the reported most lies below the least, as a
        // count (0 against 1) or as a note (lowest - 1 against lowest).
        int32_t fits = count - 1;
        while (fits > 0 && !TopBinFits(lowest, fits, bins, ref, rate)) --fits;
        const double most = q.highestUnit == MKT_UNIT_COUNT ? fits : lowest + fits - 1;
        return c.Refuse(MKT_REFUSED_ABOVE_NYQUIST, MKT_FIELD_HIGHEST, q.highestUnit == MKT_UNIT_COUNT ? 1 : lowest,
                        most);
    }

    if (q.channelMode < 0 || q.channelMode > kChannelModeMax) {
        return c.Refuse(q.channelMode < 0 ? MKT_REFUSED_TOO_SMALL : MKT_REFUSED_TOO_LARGE, MKT_FIELD_CHANNEL_MODE, 0.0,
                        kChannelModeMax);
    }

    // The hop: whole samples, or a time rounded to them at the rate.
    int32_t step = 0;
    if (q.hopUnit == MKT_UNIT_SAMPLES) {
        if ((code = WholeRule(q.hop, 1.0, grid.hopMaxSamples)) != 0) {
            return c.Refuse(code, MKT_FIELD_HOP, 1.0, grid.hopMaxSamples);
        }
        mkt::WholeInt32Within(q.hop, 1, INT32_MAX, &step);
    } else {
        // Scales the limits to the user's unit: 0.001 * second is 0.001 for seconds and 1 for
        // milliseconds.
        const double second = SecondIn(q.hopUnit);
        const double most = grid.hopMaxSeconds * second;
        // The bound is open: a hop of 0 is refused although the reported least is 0.
        if ((code = RealRule(q.hop, 0.0, true, most)) != 0) return c.Refuse(code, MKT_FIELD_HOP, 0.0, most);
        if (forNotes && q.hop < 0.001 * second) {
            return c.Refuse(MKT_REFUSED_HOP_UNDER_1MS, MKT_FIELD_HOP, 0.001 * second, most);
        }
        if (haveRate) {
            const double samples = SamplesOfTime(q.hop, q.hopUnit, rate);  // at most 6e7
            // Here the result matters: a time under half a sample rounds to 0 and fails. Half a
            // sample rounds up to 1, hence the reported least of 0.5 * second / rate, which is
            // 0.0625 ms at 8000.
            if (!mkt::WholeInt32Within(samples, 1, INT32_MAX, &step)) {
                return c.Refuse(MKT_REFUSED_UNDER_ONE_SAMPLE, MKT_FIELD_HOP, 0.5 * second / rate, most);
            }
        }
    }
    // The integer division rounds the limit down: at 44100 a hop of 44 samples passes and 43 is
    // refused. Below a rate of 1000 the limit is 0 and refuses nothing.
    if (forNotes && haveRate && step < rate / 1000) {
        return c.Refuse(MKT_REFUSED_HOP_UNDER_1MS, MKT_FIELD_HOP, q.hopUnit == MKT_UNIT_SAMPLES ? rate / 1000 : 0.001 *
                        SecondIn(q.hopUnit), q.hopUnit == MKT_UNIT_SAMPLES ? grid.hopMaxSamples : grid.hopMaxSeconds *
                        SecondIn(q.hopUnit));
    }

    // The level window: the record's value, > 0 per second, <= 0 minus a
    // length in samples of at most levelWindowMaxSeconds at the rate.
    const double longest = limits.levelWindowMaxSeconds;
    // With no rate given, the highest allowed rate sets the bound, the loosest any rate could
    // give.
    const double mostSamples = mkt::FloorOf(longest * (haveRate ? rate : MKT_SAMPLE_RATE_MAX));
    int32_t window = 0;
    const double w = q.levelWindow;
    switch (q.levelWindowUnit) {
        case MKT_UNIT_PER_SECOND:
            if ((code = WholeRule(w, 1.0, INT32_MAX)) != 0) return c.Refuse(code, MKT_FIELD_LEVEL_WINDOW, 1.0, INT32_MAX);
            mkt::WholeInt32Within(w, 1, INT32_MAX, &window);
            break;
        case MKT_UNIT_RECORD:
            if ((code = WholeRule(w, -mostSamples, INT32_MAX)) != 0) {
                return c.Refuse(code, MKT_FIELD_LEVEL_WINDOW, -mostSamples, INT32_MAX);
            }
            mkt::WholeInt32Within(w, INT32_MIN + 1, INT32_MAX, &window);
            break;
        case MKT_UNIT_SAMPLES:
            if ((code = WholeRule(w, 0.0, mostSamples)) != 0) return c.Refuse(code, MKT_FIELD_LEVEL_WINDOW, 0.0, mostSamples);
            // A length is stored negated to tell it from a per-second value: 1024 samples become
            // -1024.
            mkt::WholeInt32Within(-w, INT32_MIN + 1, 0, &window);
            break;
        default: {
            const double most = longest * SecondIn(q.levelWindowUnit);
            if ((code = RealRule(w, 0.0, false, most)) != 0) return c.Refuse(code, MKT_FIELD_LEVEL_WINDOW, 0.0, most);
            // 20 ms at 48000 is 960 samples, stored as -960.
            if (haveRate) mkt::WholeInt32Within(-SamplesOfTime(w, q.levelWindowUnit, rate), -rate, 0, &window);
            break;
        }
    }

    if ((code = RealRule(q.voicingThreshold, 0.0, false, 1.0)) != 0) {
        return c.Refuse(code, MKT_FIELD_VOICING_THRESHOLD, 0.0, 1.0);
    }

    MKT_Settings& s = c.out;
    // Clearing the record first also resets the refusal fields, so a reused record carries no old
    // refusal after success.
    s = MKT_Settings{};
    s.refFreq = ref;
    s.voicingThreshold = q.voicingThreshold;
    s.sampleRate = rate;
    s.lowestNote = lowest;
    s.noteCount = count;
    s.binsPerNote = bins;
    s.levelWindow = window;
    s.channelMode = q.channelMode;
    s.frameStep = step;
    return MKT_OK;
}

}  // namespace

extern "C" {

MKT_API int32_t MKT_CALL MKT_GetDefaultRequest(MKT_SettingsRequest* request) {
    if (request == nullptr) return MKT_ERR_ARGUMENT;
    MKT_Defaults d;
    MKT_GetDefaults(&d);
    MKT_SettingsRequest q;
    // A rate of 0 is refused as too small, so the caller must set one or pass
    // MKT_SETTINGS_WITHOUT_RATE before resolving.
    q.sampleRate = 0.0;
    q.hop = d.hopSeconds;
    q.lowest = d.lowestNote;
    q.highest = d.noteCount;
    q.refFreq = d.refFreq;
    q.levelWindow = d.levelWindow;
    q.binsPerNote = d.binsPerNote;
    q.voicingThreshold = d.voicingThreshold;
    q.hopUnit = MKT_UNIT_SECONDS;
    q.lowestUnit = MKT_UNIT_NOTE;
    q.highestUnit = MKT_UNIT_COUNT;
    q.levelWindowUnit = MKT_UNIT_PER_SECOND;
    q.channelMode = d.channelMode;
    q.flags = 0;
    *request = q;
    return MKT_OK;
}

MKT_API int32_t MKT_CALL MKT_ResolveSettings(const MKT_SettingsRequest* request, MKT_Settings* settings) {
    // An argument error leaves *settings untouched, unlike a refusal, which overwrites it with the
    // field and its bounds.
    if (request == nullptr || settings == nullptr || !UnitsAreKnown(*request)) return MKT_ERR_ARGUMENT;
    Check c{*request, *settings};
    return Resolve(c);
}

// Returns string literals, which the caller must not free; an unknown field gives an empty string,
// not null. Resolve itself never refuses with the start or end field.
MKT_API const char* MKT_CALL MKT_SettingsFieldName(int32_t field) {
    switch (field) {
        case MKT_FIELD_SAMPLE_RATE: return "sampleRate";
        case MKT_FIELD_HOP: return "hop";
        case MKT_FIELD_LOWEST: return "lowest";
        case MKT_FIELD_HIGHEST: return "highest";
        case MKT_FIELD_BINS: return "binsPerNote";
        case MKT_FIELD_REF: return "refFreq";
        case MKT_FIELD_LEVEL_WINDOW: return "levelWindow";
        case MKT_FIELD_CHANNEL_MODE: return "channelMode";
        case MKT_FIELD_VOICING_THRESHOLD: return "voicingThreshold";
        case MKT_FIELD_START: return "start";
        case MKT_FIELD_END: return "end";
        default: return "";
    }
}

MKT_API int32_t MKT_CALL MKT_TimeToSamples(double amount, int32_t unit, int32_t sampleRate, int64_t* samples) {
    if (samples == nullptr || sampleRate < 1 || sampleRate > MKT_SAMPLE_RATE_MAX) return MKT_ERR_ARGUMENT;
    if (!(amount >= 0.0)) return MKT_ERR_ARGUMENT;  // also NaN
    double whole;
    if (unit == MKT_UNIT_SAMPLES) {
        if (amount != mkt::FloorOf(amount)) return MKT_ERR_ARGUMENT;
        whole = amount;
    } else if (IsTimeUnit(unit)) {
        whole = SamplesOfTime(amount, unit, sampleRate);
    } else {
        return MKT_ERR_ARGUMENT;
    }
    // Checked before the conversion, since a double beyond the 64-bit range has no defined integer
    // value. Up to this limit a double holds every whole number exactly.
    if (!(whole <= 9007199254740992.0)) return MKT_ERR_ARGUMENT;  // 2^53; also infinity
    *samples = mkt::WholeToInt64(whole);
    return MKT_OK;
}

MKT_API int32_t MKT_CALL MKT_GetBinNotes(int32_t lowestNote, int32_t binsPerNote, int32_t firstBin, int32_t binCount,
                                         double* notes) {
    // The firstBin test is written as a subtraction so that the check itself cannot overflow; it
    // keeps firstBin + i within 32 bits in the loop. A null notes is accepted when no bins are
    // asked for.
    if (binsPerNote < 1 || binsPerNote > kBinsMax || firstBin < 0 || binCount < 0 || firstBin > INT32_MAX - binCount ||
        (notes == nullptr && binCount > 0)) {
        return MKT_ERR_ARGUMENT;
    }
    // Bin binsPerNote / 2 falls on the note itself: with lowest note 60 and 3 bins, bins 0, 1 and
    // 2 give about 59.67, 60 and 60.33.
    for (int32_t i = 0; i < binCount; ++i) {
        // bin - binsPerNote / 2 fits: both are 0..INT32_MAX, the half at most 10.
        notes[i] = lowestNote + static_cast<double>(firstBin + i - binsPerNote / 2) / binsPerNote;
    }
    return MKT_OK;
}

}  // extern "C"

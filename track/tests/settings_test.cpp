// The checked-settings call and the note names: the shared table of refused
// settings (also read by the tool's and the Python module's tests), what
// accepted settings resolve to, misuse, and names both ways.
#include <gtest/gtest.h>

#include <array>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "morvik_track.h"

namespace {

// A tab between two others gives an empty cell, but one at the very end of the line adds none:
// "a\t\tb" gives three cells and "a\t" just one. A table row whose last column is empty therefore
// fails the check on the number of cells.
std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> cells;
    std::stringstream in(line);
    std::string cell;
    while (std::getline(in, cell, '\t')) cells.push_back(cell);
    return cells;
}

// A name that is not in the map gives -1 instead of failing here, so a misspelt code shows up in
// the caller's comparison with the real result.
int32_t Code(const std::string& name) {
    static const std::map<std::string, int32_t> kCodes = {
        {"NOT_A_NUMBER", MKT_REFUSED_NOT_A_NUMBER},   {"NOT_WHOLE", MKT_REFUSED_NOT_WHOLE},
        {"TOO_SMALL", MKT_REFUSED_TOO_SMALL},         {"TOO_LARGE", MKT_REFUSED_TOO_LARGE},
        {"ABOVE_NOTE_127", MKT_REFUSED_ABOVE_NOTE_127}, {"BELOW_LOWEST", MKT_REFUSED_BELOW_LOWEST},
        {"ABOVE_NYQUIST", MKT_REFUSED_ABOVE_NYQUIST}, {"UNDER_ONE_SAMPLE", MKT_REFUSED_UNDER_ONE_SAMPLE},
        {"HOP_UNDER_1MS", MKT_REFUSED_HOP_UNDER_1MS}, {"NOT_AFTER_START", MKT_REFUSED_NOT_AFTER_START},
        {"NOT_BEFORE_END", MKT_REFUSED_NOT_BEFORE_END}, {"NO_FRAME", MKT_REFUSED_NO_FRAME},
    };
    const auto it = kCodes.find(name);
    return it == kCodes.end() ? -1 : it->second;
}

// Gives -1 for an unknown name. The "-" of a field without a unit is not in the map either, so the
// caller turns it into 0 before asking.
int32_t Unit(const std::string& name) {
    static const std::map<std::string, int32_t> kUnits = {
        {"SAMPLES", MKT_UNIT_SAMPLES}, {"SECONDS", MKT_UNIT_SECONDS}, {"MILLISECONDS", MKT_UNIT_MILLISECONDS},
        {"PER_SECOND", MKT_UNIT_PER_SECOND}, {"RECORD", MKT_UNIT_RECORD}, {"NOTE", MKT_UNIT_NOTE},
        {"HZ", MKT_UNIT_HZ}, {"COUNT", MKT_UNIT_COUNT},
    };
    const auto it = kUnits.find(name);
    return it == kUnits.end() ? -1 : it->second;
}

// Starts from the library's defaults, so a test sets only the fields it is about. The check inside
// is an EXPECT because ASSERT needs a function that returns void.
MKT_SettingsRequest Request(double rate) {
    MKT_SettingsRequest q;
    EXPECT_EQ(MKT_GetDefaultRequest(&q), MKT_OK);
    q.sampleRate = rate;
    return q;
}

// Sets the named field of q (as MKT_SettingsFieldName spells it).
void SetField(MKT_SettingsRequest& q, const std::string& field, int32_t unit, double value) {
    // The comma expressions set a value and its unit in one statement, so a field never keeps its
    // default unit beside a new value. Fields without a unit ignore the argument, and the cast for
    // channelMode drops any fraction.
    if (field == "sampleRate") q.sampleRate = value;
    else if (field == "hop") q.hop = value, q.hopUnit = unit;
    else if (field == "lowest") q.lowest = value, q.lowestUnit = unit;
    else if (field == "highest") q.highest = value, q.highestUnit = unit;
    else if (field == "binsPerNote") q.binsPerNote = value;
    else if (field == "refFreq") q.refFreq = value;
    else if (field == "levelWindow") q.levelWindow = value, q.levelWindowUnit = unit;
    else if (field == "channelMode") q.channelMode = static_cast<int32_t>(value);
    else if (field == "voicingThreshold") q.voicingThreshold = value;
    else ADD_FAILURE() << "unknown field " << field;
}

// The refusal of a start or an end on a second of sound at rate, the hop
// the default; the other at its default (start 0, no end).
int32_t ExcerptRefusal(const std::string& field, int32_t unit, double value, double rate) {
    // The settings are resolved first because the excerpt request takes its frame step, lowest
    // note, level window and reference from the resolved record, not from the settings request.
    MKT_SettingsRequest q = Request(rate);
    MKT_Settings s;
    EXPECT_EQ(MKT_ResolveSettings(&q, &s), MKT_OK);
    // The braces zero the whole request, which gives start 0 and, with no flag set, no end.
    MKT_ExcerptRequest e{};
    e.startUnit = e.endUnit = MKT_UNIT_SECONDS;
    // Any name other than "start" lands in the else branch, so callers must pass just "start" or
    // "end". An end is given together with its flag, since a value of 0 could not say by itself
    // whether an end was meant.
    if (field == "start") e.start = value, e.startUnit = unit;
    else e.end = value, e.endUnit = unit, e.flags = MKT_EXCERPT_END;
    e.refFreq = s.refFreq;
    // As many samples as the rate makes the sound one second long, for example 8000 samples at
    // 8000 Hz.
    e.totalSamples = s.sampleRate;
    e.sampleRate = s.sampleRate;
    e.frameStep = s.frameStep;
    e.lowestNote = s.lowestNote;
    e.levelWindow = s.levelWindow;
    MKT_Excerpt out;
    const int32_t code = MKT_PlanExcerpt(&e, &out);
    // The planner must name the field it refused, so this is checked for each start and end row
    // here and the caller compares just the code.
    EXPECT_STREQ(MKT_SettingsFieldName(out.field), field.c_str());
    return code;
}

// Each row changes one field of a default request and must be refused with the code in its first
// cell. Rows for start and end go through the excerpt planner, the others through the settings
// call.
TEST(Settings, TheSharedTableOfRefusals) {
    std::ifstream in(MORVIK_REFUSED_SETTINGS);
    ASSERT_TRUE(in) << MORVIK_REFUSED_SETTINGS;
    std::string line;
    bool header = true;
    int rows = 0;
    while (std::getline(in, line)) {
        // Blank lines and # lines are skipped before the header is looked for, so notes may stand
        // above it. The first line left is taken as the header and dropped, whatever it holds.
        if (line.empty() || line[0] == '#') continue;
        if (header) {
            header = false;
            continue;
        }
        const std::vector<std::string> c = SplitTabs(line);
        // The cells used here are 0 the expected code, 1 the field, 2 the unit, 3 the value, 4 the
        // rate and 5 the purpose. The check comes before any indexing and ends the whole test on a
        // malformed row.
        ASSERT_EQ(c.size(), 9u) << line;
        SCOPED_TRACE(line);
        const double value = std::strtod(c[3].c_str(), nullptr);  // also "nan" and 1e309 (inf)
        if (c[1] == "start" || c[1] == "end") {
            EXPECT_EQ(ExcerptRefusal(c[1], Unit(c[2]), value, std::strtod(c[4].c_str(), nullptr)), Code(c[0]));
            ++rows;
            continue;
        }
        // The rate goes in before SetField, so in a row about sampleRate the value cell replaces
        // the rate cell.
        MKT_SettingsRequest q = Request(std::strtod(c[4].c_str(), nullptr));
        if (c[5] == "notes") q.flags = MKT_SETTINGS_FOR_NOTES;
        SetField(q, c[1], c[2] == "-" ? 0 : Unit(c[2]), value);
        MKT_Settings s;
        // Filled with a pattern so that the zeros expected below must have been written by the
        // call and cannot be left over from the stack.
        std::memset(&s, 0x5a, sizeof s);
        EXPECT_EQ(MKT_ResolveSettings(&q, &s), Code(c[0]));
        EXPECT_STREQ(MKT_SettingsFieldName(s.field), c[1].c_str());
        // Also fails if either bound is NaN, as a comparison with NaN is false.
        EXPECT_TRUE(s.least <= s.most) << s.least << " " << s.most;
        EXPECT_TRUE(s.sampleRate == 0 && s.frameStep == 0 && s.noteCount == 0) << "nothing resolved on a refusal";
        ++rows;
    }
    // Without this, a table holding nothing but its header and notes would pass with no refusal
    // tested.
    EXPECT_GT(rows, 0);
}

// The bounds a refusal reports are those a client shows: the largest grid
// that still fits, the shortest hop, the longest window at the rate.
TEST(Settings, RefusalsReportTheBoundsTheValueBroke) {
    struct Case {
        const char* field;
        int32_t unit;
        double value, rate;
        int32_t code;
        double least, most;
    };
    // The bounds can be worked out by hand. From note 36 up to 127 there are 127 - 36 + 1 = 92
    // notes, and up to 83 there are 48. The shortest hop is the one that still rounds up to a
    // sample: 0.5 / 8000 s = 0.0625 ms, while 0.01 ms is only 0.08 samples. The level window may
    // span one second, 8000 samples here, which in record form is written as -8000.
    const Case kCases[] = {
        {"highest", MKT_UNIT_COUNT, 100, 8000, MKT_REFUSED_ABOVE_NOTE_127, 1, 92},  // from C2 (36)
        {"highest", MKT_UNIT_NOTE, 128, 8000, MKT_REFUSED_ABOVE_NOTE_127, 36, 127},
        // At 2000 Hz the top bin must stay at or below 1000 Hz: B5 (83) is
        // 987.8 Hz, C6 1046.5 Hz.
        {"highest", MKT_UNIT_COUNT, 60, 2000, MKT_REFUSED_ABOVE_NYQUIST, 1, 48},
        {"highest", MKT_UNIT_NOTE, 95, 2000, MKT_REFUSED_ABOVE_NYQUIST, 36, 83},
        {"highest", MKT_UNIT_NOTE, 30, 8000, MKT_REFUSED_BELOW_LOWEST, 36, 127},
        {"hop", MKT_UNIT_MILLISECONDS, 0.01, 8000, MKT_REFUSED_UNDER_ONE_SAMPLE, 0.0625, 60000},
        {"levelWindow", MKT_UNIT_SAMPLES, 9000, 8000, MKT_REFUSED_TOO_LARGE, 0, 8000},
        {"levelWindow", MKT_UNIT_RECORD, -8001, 8000, MKT_REFUSED_TOO_SMALL, -8000, INT32_MAX},
        {"refFreq", 0, INFINITY, 8000, MKT_REFUSED_TOO_LARGE, 200, 1000},
        {"sampleRate", 0, -INFINITY, 0, MKT_REFUSED_TOO_SMALL, 1, MKT_SAMPLE_RATE_MAX},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(std::string(k.field) + " " + std::to_string(k.value));
        MKT_SettingsRequest q = Request(k.rate);
        SetField(q, k.field, k.unit, k.value);
        MKT_Settings s;
        EXPECT_EQ(MKT_ResolveSettings(&q, &s), k.code);
        // Exact comparison is right even for the fractional bound, since 0.0625 is a power of two
        // and has an exact binary form.
        EXPECT_EQ(s.least, k.least);
        EXPECT_EQ(s.most, k.most);
    }
    // With three bins per note the top bin lies a third of a semitone above
    // the top note: B5 no longer fits at 2000 Hz.
    MKT_SettingsRequest q = Request(2000);
    // The default unit of highest is a count, so 48 notes from 36 end at 83. Its upper bin at 83
    // 1/3 is about 1007 Hz, above the 1000 Hz limit, and the reported bound drops to 47.
    q.highest = 48;
    q.binsPerNote = 3;
    MKT_Settings s;
    EXPECT_EQ(MKT_ResolveSettings(&q, &s), MKT_REFUSED_ABOVE_NYQUIST);
    EXPECT_EQ(s.most, 47);
}

// Accepted settings: the hop and lengths in time rounded half up at the
// rate, the grid from frequencies or note numbers, the defaults as the
// shared defaults, and what is left open without a rate.
TEST(Settings, ResolveToTheCoreRecordsFields) {
    MKT_Defaults d;
    ASSERT_EQ(MKT_GetDefaults(&d), MKT_OK);
    MKT_Settings s;
    MKT_SettingsRequest q = Request(44100);
    ASSERT_EQ(MKT_ResolveSettings(&q, &s), MKT_OK);
    EXPECT_EQ(s.sampleRate, 44100);
    // The default hop is 10 ms at this rate: 44100 * 0.01 = 441.
    EXPECT_EQ(s.frameStep, 441);
    EXPECT_TRUE(s.lowestNote == d.lowestNote && s.noteCount == d.noteCount && s.binsPerNote == d.binsPerNote);
    EXPECT_TRUE(s.levelWindow == d.levelWindow && s.channelMode == d.channelMode && s.refFreq == d.refFreq);
    EXPECT_EQ(s.voicingThreshold, d.voicingThreshold);
    EXPECT_EQ(s.field, MKT_FIELD_NONE);

    struct Hop {
        int32_t unit;
        double value, rate;
        int32_t step;
    };
    // The 12.5 sample row tells half up from half to even, which would give 12. 0.0000625 s has no
    // exact binary form, yet it must still count as half a sample at 8000 Hz. The last row is 7500
    // s long at its rate, so the 60 s limit on hops in time does not bind a hop given in samples.
    const Hop kHops[] = {
        {MKT_UNIT_MILLISECONDS, 10, 44100, 441},   {MKT_UNIT_MILLISECONDS, 0.0625, 8000, 1},  // half a sample: up
        {MKT_UNIT_MILLISECONDS, 1.5625, 8000, 13}, // 12.5 samples: up
        {MKT_UNIT_SECONDS, 0.0000625, 8000, 1},      {MKT_UNIT_SECONDS, 60, 1000000, 60000000},
        {MKT_UNIT_SAMPLES, 60000000, 8000, 60000000},
    };
    for (const Hop& h : kHops) {
        q = Request(h.rate);
        q.hop = h.value;
        q.hopUnit = h.unit;
        ASSERT_EQ(MKT_ResolveSettings(&q, &s), MKT_OK) << h.value;
        EXPECT_EQ(s.frameStep, h.step) << h.value;
    }

    // fmin 100 Hz is G2 (43; 97.999 Hz), fmax 1000 Hz B5 (83): 41 notes.
    q = Request(44100);
    // With A4 at 440 Hz, 100 Hz lies near 43.35 and 1000 Hz near 83.21 on the note scale. Both
    // ends belong to the grid, so it holds 83 - 43 + 1 = 41 notes.
    q.lowest = 100, q.lowestUnit = MKT_UNIT_HZ;
    q.highest = 1000, q.highestUnit = MKT_UNIT_HZ;
    q.levelWindow = 12.5, q.levelWindowUnit = MKT_UNIT_MILLISECONDS;  // 551.25 samples
    ASSERT_EQ(MKT_ResolveSettings(&q, &s), MKT_OK);
    EXPECT_EQ(s.lowestNote, 43);
    EXPECT_EQ(s.noteCount, 41);
    // The resolved record marks a length in samples by a minus sign: 12.5 ms * 44.1 = 551.25,
    // rounded to 551 and stored as -551.
    EXPECT_EQ(s.levelWindow, -551);
    // The lowest note is still the 100 Hz set above, so the two ends of the grid are given in
    // different units here. Both resolve to 43.
    q.highest = 43, q.highestUnit = MKT_UNIT_NOTE;  // one note
    q.levelWindow = 0, q.levelWindowUnit = MKT_UNIT_RECORD;
    ASSERT_EQ(MKT_ResolveSettings(&q, &s), MKT_OK);
    EXPECT_EQ(s.noteCount, 1);
    EXPECT_EQ(s.levelWindow, 0);

    // The whole MIDI range at a rate that holds note 127's top bin.
    q = Request(48000);
    // Here highest is a count again because the request is fresh: 128 notes from 0 end at note
    // 127. Read as a note number, 128 would be refused.
    q.lowest = 0, q.highest = 128;
    ASSERT_EQ(MKT_ResolveSettings(&q, &s), MKT_OK);
    EXPECT_EQ(s.noteCount, 128);

    // Without a rate: what needs the rate stays 0, what does not is there.
    q = Request(NAN);
    // Under this flag the NaN rate is no reason for refusal, and the parts that do not depend on
    // it are still resolved.
    q.flags = MKT_SETTINGS_WITHOUT_RATE;
    q.levelWindow = 20, q.levelWindowUnit = MKT_UNIT_MILLISECONDS;
    ASSERT_EQ(MKT_ResolveSettings(&q, &s), MKT_OK);
    // A level window of 0 means "not resolved" here, though 0 is also a valid resolved value, as
    // above. A caller has to tell them apart by the flag and unit it passed.
    EXPECT_TRUE(s.sampleRate == 0 && s.frameStep == 0 && s.levelWindow == 0);
    EXPECT_EQ(s.noteCount, d.noteCount);
    // Lengths already in samples need no rate, so both come through: the hop as it stands, the
    // window with its minus sign.
    q.hop = 441, q.hopUnit = MKT_UNIT_SAMPLES;
    q.levelWindow = 1000000, q.levelWindowUnit = MKT_UNIT_SAMPLES;  // 1 s at the highest rate
    ASSERT_EQ(MKT_ResolveSettings(&q, &s), MKT_OK);
    EXPECT_TRUE(s.frameStep == 441 && s.levelWindow == -1000000);
    // A count of 400 breaks the field's own range, and that is reported ahead of the grid running
    // past note 127. A count of 100 from note 36 gives the note 127 refusal instead.
    q.highest = 400;  // refused without a rate too
    EXPECT_EQ(MKT_ResolveSettings(&q, &s), MKT_REFUSED_TOO_LARGE);
}

// A wrong call is kept apart from a refused value: it returns MKT_ERR_ARGUMENT and leaves the
// output untouched, where a refusal fills in the field and its bounds.
TEST(Settings, Misuse) {
    MKT_SettingsRequest good = Request(44100);
    MKT_Settings s;
    EXPECT_EQ(MKT_ResolveSettings(nullptr, &s), MKT_ERR_ARGUMENT);
    EXPECT_EQ(MKT_ResolveSettings(&good, nullptr), MKT_ERR_ARGUMENT);
    EXPECT_EQ(MKT_GetDefaultRequest(nullptr), MKT_ERR_ARGUMENT);
    // Each entry spoils one thing in a good request: a real unit that does not suit the field, a
    // number that is no unit, or a flag value that is not accepted. The lambdas capture nothing,
    // so they convert to plain function pointers.
    const std::vector<void (*)(MKT_SettingsRequest&)> bad = {
        [](MKT_SettingsRequest& q) { q.hopUnit = MKT_UNIT_NOTE; },
        [](MKT_SettingsRequest& q) { q.lowestUnit = MKT_UNIT_COUNT; },
        [](MKT_SettingsRequest& q) { q.highestUnit = MKT_UNIT_SECONDS; },
        [](MKT_SettingsRequest& q) { q.levelWindowUnit = MKT_UNIT_HZ; },
        [](MKT_SettingsRequest& q) { q.hopUnit = -1; },
        [](MKT_SettingsRequest& q) { q.flags = 4; },
    };
    for (size_t i = 0; i < bad.size(); ++i) {
        MKT_SettingsRequest q = good;
        bad[i](q);
        std::memset(&s, 0x5a, sizeof s);
        EXPECT_EQ(MKT_ResolveSettings(&q, &s), MKT_ERR_ARGUMENT) << i;
        // With every byte set to 0x5a, an int32_t field reads 0x5a5a5a5a, so any write to it by
        // the call would show.
        EXPECT_EQ(s.field, 0x5a5a5a5a) << "settings left alone, " << i;
    }
    EXPECT_STREQ(MKT_SettingsFieldName(MKT_FIELD_NONE), "");
    // A number that is no field gives an empty string, not null, so the result can be printed
    // without a check. EXPECT_STREQ tells the two apart.
    EXPECT_STREQ(MKT_SettingsFieldName(-7), "");
    EXPECT_STREQ(MKT_SettingsFieldName(MKT_FIELD_VOICING_THRESHOLD), "voicingThreshold");
}

TEST(Settings, TimeToSamples) {
    struct Case {
        double amount;
        int32_t unit, rate, result;
        int64_t samples;
    };
    // Times are rounded to a whole sample, but an amount given in samples must already be whole,
    // so 2.5 is an error. The largest count taken is 2^53, up to which a double holds each whole
    // number exactly; 1e12 s at 1000000 Hz would be 1e18.
    const Case kCases[] = {
        {1.5, MKT_UNIT_SECONDS, 8000, MKT_OK, 12000},
        {0.0625, MKT_UNIT_MILLISECONDS, 8000, MKT_OK, 1},  // half up
        {1e300, MKT_UNIT_SAMPLES, 8000, MKT_ERR_ARGUMENT, 0},
        {1e12, MKT_UNIT_SECONDS, 1000000, MKT_ERR_ARGUMENT, 0},  // past 2^53
        {9007199254740992.0, MKT_UNIT_SAMPLES, 1, MKT_OK, INT64_C(9007199254740992)},
        {2.5, MKT_UNIT_SAMPLES, 8000, MKT_ERR_ARGUMENT, 0},
        {-0.001, MKT_UNIT_SECONDS, 8000, MKT_ERR_ARGUMENT, 0},
        {NAN, MKT_UNIT_SECONDS, 8000, MKT_ERR_ARGUMENT, 0},
        {INFINITY, MKT_UNIT_SECONDS, 8000, MKT_ERR_ARGUMENT, 0},
        {1.0, MKT_UNIT_HZ, 8000, MKT_ERR_ARGUMENT, 0},
        {1.0, MKT_UNIT_SECONDS, 0, MKT_ERR_ARGUMENT, 0},
        {1.0, MKT_UNIT_SECONDS, MKT_SAMPLE_RATE_MAX + 1, MKT_ERR_ARGUMENT, 0},
    };
    for (const Case& k : kCases) {
        // The count starts at -1, which no accepted case yields, so the failing cases can show
        // that it was not written.
        int64_t samples = -1;
        EXPECT_EQ(MKT_TimeToSamples(k.amount, k.unit, k.rate, &samples), k.result) << k.amount;
        if (k.result == MKT_OK) EXPECT_EQ(samples, k.samples) << k.amount;
        else EXPECT_EQ(samples, -1) << k.amount;
    }
    EXPECT_EQ(MKT_TimeToSamples(1.0, MKT_UNIT_SECONDS, 8000, nullptr), MKT_ERR_ARGUMENT);
}

// The bins of a row: the middle bin of each note on it, the others a
// fraction of a semitone either side; a part of the row as the same values.
TEST(BinNotes, MiddleBinOnTheNote) {
    const struct {
        int32_t lowest, bins, first;
        std::vector<double> notes;
        const char* why;
    } kCases[] = {
        {60, 1, 0, {60.0, 61.0, 62.0}, "one bin per note: the notes"},
        {60, 2, 0, {59.5, 60.0, 60.5, 61.0}, "two: the first bin half a semitone below"},
        {60, 3, 0, {60.0 - 1.0 / 3, 60.0, 60.0 + 1.0 / 3, 61.0 - 1.0 / 3}, "three: a third either side"},
        {0, 20, 10, {0.0, 0.05}, "bin 10 of 20 is on the note; a part of the row"},
        {-3, 4, 0, {-3.5, -3.25, -3.0}, "notes below 0 (the core's grid)"},
    };
    for (const auto& c : kCases) {
        std::vector<double> got(c.notes.size(), -1.0);
        ASSERT_EQ(MKT_GetBinNotes(c.lowest, c.bins, c.first, static_cast<int32_t>(got.size()), got.data()), MKT_OK)
            << c.why;
        for (size_t i = 0; i < got.size(); ++i) {
            // The integer division bins / 2 picks the bin that sits on the note. For lowest -3
            // with 4 bins, bin 0 is -3 + (0 - 2) / 4 = -3.5. The index is cast to a signed type
            // because in size_t the difference would wrap for bins below the middle one. The
            // result must equal this formula exactly, and the values written by hand guard the
            // formula itself.
            const double expected = c.lowest + static_cast<double>(c.first + static_cast<int32_t>(i) - c.bins / 2) / c.bins;
            EXPECT_EQ(got[i], expected) << c.why << " " << i;
            EXPECT_NEAR(got[i], c.notes[i], 1e-12) << c.why << " " << i;
        }
    }
    double note = -1.0;
    // The four numbers are lowest note, bins per note, first bin and count. 20 bins pass above and
    // 21 fail here. In the last row first + count does not fit in 32 bits.
    for (const auto& bad : std::vector<std::array<int32_t, 4>>{
             {60, 0, 0, 1}, {60, 21, 0, 1}, {60, 1, -1, 1}, {60, 1, 0, -1}, {60, 1, INT32_MAX, 2}}) {
        EXPECT_EQ(MKT_GetBinNotes(bad[0], bad[1], bad[2], bad[3], &note), MKT_ERR_ARGUMENT) << bad[1] << " " << bad[2];
    }
    EXPECT_EQ(MKT_GetBinNotes(60, 1, 0, 1, nullptr), MKT_ERR_ARGUMENT);
    // A null output is accepted when no bins are asked for, as nothing would be written.
    EXPECT_EQ(MKT_GetBinNotes(60, 1, 0, 0, nullptr), MKT_OK);
    EXPECT_EQ(note, -1.0);
}

TEST(NoteNames, BothWays) {
    struct Name {
        const char* text;
        int32_t note;
    };
    // A name's number is (octave + 1) * 12 plus the letter's step and its accidentals: B#3 is 48 +
    // 11 + 1 = 60 and Cbb4 is 60 - 2 = 58. Results are not held to 0..127 but to the range of
    // int32_t: E-178956972 is -178956971 * 12 + 4, exactly INT32_MIN.
    const Name kNames[] = {{"C4", 60},   {"c#4", 61},   {"Db3", 49},  {"C-1", 0},   {"A#10", 142}, {"B#3", 60},
                           {"Cbb4", 58}, {"60", 60},    {"-3", -3},   {"+7", 7},    {"G9", 127},   {"C-2", -12},
                           {"E-178956972", INT32_MIN}, {"2147483647", INT32_MAX}};
    for (const Name& n : kNames) {
        int32_t note = 0;
        EXPECT_EQ(MKT_ParseNoteName(n.text, static_cast<int32_t>(std::strlen(n.text)), &note), MKT_OK) << n.text;
        EXPECT_EQ(note, n.note) << n.text;
    }
    // These lack an octave or digits, have extra characters, or pass the int32_t range.
    // C-178956973 would be -2147483664, just below INT32_MIN.
    const char* const kNotNames[] = {"", "H2", "C", "C#", "4C", "C 4", "C4x", "+", "2147483648", "1234567890123",
                                     "C1234567890123", "C-178956973", "-", "#4"};
    for (const char* text : kNotNames) {
        int32_t note = 77;
        EXPECT_EQ(MKT_ParseNoteName(text, static_cast<int32_t>(std::strlen(text)), &note), MKT_ERR_ARGUMENT) << text;
        EXPECT_EQ(note, 77) << text;
    }
    // Only length bytes are read: "C4" of "C45".
    int32_t note = 0;
    EXPECT_EQ(MKT_ParseNoteName("C45", 2, &note), MKT_OK);
    EXPECT_EQ(note, 60);
    EXPECT_EQ(MKT_ParseNoteName(nullptr, 0, &note), MKT_ERR_ARGUMENT);
    EXPECT_EQ(MKT_ParseNoteName(nullptr, 2, &note), MKT_ERR_ARGUMENT);
    EXPECT_EQ(MKT_ParseNoteName("C4", -1, &note), MKT_ERR_ARGUMENT);
    EXPECT_EQ(MKT_ParseNoteName("C4", 2, nullptr), MKT_ERR_ARGUMENT);

    struct Format {
        int32_t value, flags;
        const char* text;
    };
    // With MKT_NOTE_CENTS the value is in hundredths of a semitone and goes to the nearest note,
    // half up, leaving -50 to +49. So 6950 is note 70 less 50, A#4-50, and -51 is note -1 plus 49,
    // which needs division that rounds down below zero. At INT32_MAX, adding 50 before dividing
    // would overflow 32 bits.
    const Format kFormats[] = {
        {60, 0, "C4"},         {42, 0, "F#2"},        {0, 0, "C-1"},         {-1, 0, "B-2"},
        {127, 0, "G9"},        {INT32_MIN, 0, "E-178956972"},           {INT32_MAX, 0, "G178956969"},
        {6903, MKT_NOTE_CENTS, "A4+03"},              {6897, MKT_NOTE_CENTS, "A4-03"},
        {6950, MKT_NOTE_CENTS, "A#4-50"},             {6949, MKT_NOTE_CENTS, "A4+49"},
        {-50, MKT_NOTE_CENTS, "C-1-50"},              {-51, MKT_NOTE_CENTS, "B-2+49"},
        {INT32_MIN, MKT_NOTE_CENTS, "E-1789571-48"},  {INT32_MAX, MKT_NOTE_CENTS, "G#1789568+47"},
    };
    for (const Format& f : kFormats) {
        char text[MKT_NOTE_NAME_CAPACITY];
        ASSERT_EQ(MKT_FormatNoteName(f.value, f.flags, text, sizeof text), MKT_OK) << f.value;
        EXPECT_STREQ(text, f.text) << f.value;
        // Only whole-note names are read back, since a parsed name yields a note number and not
        // cents.
        if (f.flags == 0) {
            EXPECT_EQ(MKT_ParseNoteName(text, static_cast<int32_t>(std::strlen(text)), &note), MKT_OK) << text;
            EXPECT_EQ(note, f.value) << text;
        }
    }
    char text[MKT_NOTE_NAME_CAPACITY];
    EXPECT_EQ(MKT_FormatNoteName(60, 0, nullptr, sizeof text), MKT_ERR_ARGUMENT);
    // The buffer must have the full capacity whatever the name's length: "C4" would fit in one
    // byte less, but the call still refuses.
    EXPECT_EQ(MKT_FormatNoteName(60, 0, text, MKT_NOTE_NAME_CAPACITY - 1), MKT_ERR_ARGUMENT);
    EXPECT_EQ(MKT_FormatNoteName(60, 2, text, sizeof text), MKT_ERR_ARGUMENT);
}

// The channel words both ways: every word and its mode, and what is not one.
TEST(ChannelNames, BothWays) {
    // The order matters: a word's place in this array is the mode number it must map to.
    const char* const kWords[] = {"mix", "side", "left", "right"};
    for (int32_t mode = 0; mode < 4; ++mode) {
        EXPECT_STREQ(MKT_ChannelName(mode), kWords[mode]);
        int32_t parsed = -1;
        ASSERT_EQ(MKT_ParseChannelName(kWords[mode], static_cast<int32_t>(std::strlen(kWords[mode])), &parsed), MKT_OK);
        EXPECT_EQ(parsed, mode);
        // The settings check takes every mode a word names.
        MKT_SettingsRequest q = Request(8000);
        q.channelMode = parsed;
        MKT_Settings s;
        EXPECT_EQ(MKT_ResolveSettings(&q, &s), MKT_OK);
    }
    EXPECT_STREQ(MKT_ChannelName(4), "");
    EXPECT_STREQ(MKT_ChannelName(-1), "");
    int32_t mode = 7;
    // Words match exactly, in lower case and over the whole length given, so prefixes, longer
    // words and a trailing space all fail.
    for (const char* text : {"Mix", "mixx", "mi", "", "left "}) {
        EXPECT_EQ(MKT_ParseChannelName(text, static_cast<int32_t>(std::strlen(text)), &mode), MKT_ERR_ARGUMENT) << text;
    }
    EXPECT_EQ(MKT_ParseChannelName("mixed", 3, &mode), MKT_OK);  // only length bytes are read
    EXPECT_EQ(mode, 0);
    // A null text is an error even at length 0, just as an empty word is.
    EXPECT_EQ(MKT_ParseChannelName(nullptr, 0, &mode), MKT_ERR_ARGUMENT);
    EXPECT_EQ(MKT_ParseChannelName(nullptr, 3, &mode), MKT_ERR_ARGUMENT);
    EXPECT_EQ(MKT_ParseChannelName("mix", -1, &mode), MKT_ERR_ARGUMENT);
    EXPECT_EQ(MKT_ParseChannelName("mix", 3, nullptr), MKT_ERR_ARGUMENT);
}

}  // namespace

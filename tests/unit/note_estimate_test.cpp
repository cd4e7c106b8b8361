// Note estimation: the harmonic template, the class rules, the 1 % threshold,
// the grid's edges and ties.
#include <gtest/gtest.h>

#include <vector>

#include "engine/engine.h"
#include "signals.h"

namespace {

// One spectrum row given by its on-note values; the off-note bins hold 60000,
// which EstimateNote must never read.
struct RowUnderTest {
    MK_WaveParamEx param;
    mk::Analysis a{};
    RowUnderTest(const std::vector<uint16_t>& values, int32_t bins) {
        const int32_t notes = static_cast<int32_t>(values.size());
        param = mktest::Record(1, 8000, 16, 1, 0, notes, bins, 0, 0, 1);
        a.param = &param;
        a.rowLength = notes * bins;
        EXPECT_TRUE(mk::AllocBuffer(a.spectrumStore, a.rowLength));
        a.spectrum = a.spectrumStore.get();
        EXPECT_TRUE(mk::AllocBuffer(a.noteProfile, notes));
        for (int32_t n = 0; n < notes; ++n) {
            for (int32_t b = 0; b < bins; ++b) a.spectrum[n * bins + b] = b == bins / 2 ? values[n] : 60000;
        }
    }
};

mk::NoteEstimate EstimateFromProfile(const std::vector<uint16_t>& values, int32_t bins = 1) {
    RowUnderTest row(values, bins);
    return mk::EstimateNote(row.a, 0);
}

TEST(ScoreNote, TemplateWeightsAndClasses) {
    const int32_t v = 1000;
    std::vector<int32_t> profile(60, 0);
    profile[20] = v;
    profile[32] = v;
    struct Case { int32_t n, score, harmonicClass; const char* why; };
    const Case cases[] = {
        {20, 1900, 2, "v + 0.9 v; the octave is as strong as the note itself"},
        {32, 400, 1, "v - 0.6 v (the note an octave below)"},
        {8, 1700, 4, "0.9 v + 0.8 v; ties of octave and double octave go to class 4"},
        {13, 100, 4, "0.7 v (+19) - 0.6 v (+7); all three values 0 is class 4"},
        {1, 700, 4, "+19 is about the third harmonic"},
        {59, 0, 4, "nothing in reach"},
    };
    for (const auto& c : cases) {
        const mk::NoteScore s = mk::ScoreNote(profile.data(), 60, c.n);
        EXPECT_EQ(s.score, c.score) << "note " << c.n << ": " << c.why;
        EXPECT_EQ(s.harmonicClass, c.harmonicClass) << "note " << c.n << ": " << c.why;
    }
}

TEST(ScoreNote, BracketedSumsAreIntegersAndTruncate) {
    // The weighted sum truncates toward zero: 0.7 x 3 is 2.0999999999999996.
    std::vector<int32_t> profile(80, 0);
    profile[10 + 19] = 1;
    profile[10 + 28] = 1;
    profile[10 + 34] = 1;
    EXPECT_EQ(mk::ScoreNote(profile.data(), 80, 10).score, 2);
    std::vector<int32_t> rivals(80, 0);
    for (int32_t off : {-12, -19, -7, 7, 16}) rivals[40 + off] = 1;
    EXPECT_EQ(mk::ScoreNote(rivals.data(), 80, 40).score, -3);
    std::vector<int32_t> odd(80, 0);
    odd[40] = 3;
    odd[52] = 1;
    EXPECT_EQ(mk::ScoreNote(odd.data(), 80, 40).score, 3) << "3 + 0.9 = 3.9 truncates to 3";
}

TEST(ScoreNote, TemplateStopsAtTheGridEdges) {
    // For the last note only offsets 0, -7, -12 and -19 can count.
    std::vector<int32_t> profile(40, 500);
    const mk::NoteScore last = mk::ScoreNote(profile.data(), 40, 39);
    EXPECT_EQ(last.score, 500 - 900) << "p + nothing above - 0.6 x 3p";
    EXPECT_EQ(last.harmonicClass, 1) << "the note beats the zeros above the grid";
    const mk::NoteScore first = mk::ScoreNote(profile.data(), 40, 0);
    EXPECT_EQ(first.score, 1350 + 1050 - 600) << "0.9p + p + 0.8p + 0.7 x 3p - 0.6 x 2p";
}

TEST(EstimateNote, ZeroRowGivesFirstNoteOfClassFour) {
    const mk::NoteEstimate e = EstimateFromProfile(std::vector<uint16_t>(48, 0));
    EXPECT_EQ(e.noteIndex, 0);
    EXPECT_EQ(e.harmonicClass, 4);
}

TEST(EstimateNote, ThresholdAndTies) {
    // Max 10000: values below 100 are discarded before scoring, 100 is kept.
    std::vector<uint16_t> values(60, 0);
    values[30] = 10000;
    values[42] = 99;
    values[10] = 100;
    RowUnderTest row(values, 1);
    const mk::NoteEstimate e = mk::EstimateNote(row.a, 0);
    EXPECT_EQ(e.noteIndex, 30);
    EXPECT_EQ(e.harmonicClass, 1);
    EXPECT_EQ(row.a.noteProfile[42], 0);
    EXPECT_EQ(row.a.noteProfile[10], 100);
    EXPECT_EQ(row.a.noteProfile[30], 10000);

    // A row whose maximum is below 100 discards nothing: 1 and 1 an octave
    // apart make the lower note win on 1.9.
    std::vector<uint16_t> faint(60, 0);
    faint[5] = 1;
    faint[17] = 1;
    const mk::NoteEstimate f = EstimateFromProfile(faint);
    EXPECT_EQ(f.noteIndex, 5);
    EXPECT_EQ(f.harmonicClass, 2);

    // Two isolated notes of equal strength: the lower index wins the tie.
    std::vector<uint16_t> tie(60, 0);
    tie[3] = 5000;
    tie[50] = 5000;
    EXPECT_EQ(EstimateFromProfile(tie).noteIndex, 3);
}

TEST(EstimateNote, ReadsOnlyTheBinOnEachNote) {
    // The off-note bins hold 60000 in the helper; only bin B/2 of each note counts.
    for (int32_t bins : {2, 3, 20}) {
        std::vector<uint16_t> row(36, 0);
        row[20] = 4000;
        const mk::NoteEstimate e = EstimateFromProfile(row, bins);
        EXPECT_EQ(e.noteIndex, 20) << bins;
        EXPECT_EQ(e.harmonicClass, 1) << bins;
    }
}

}  // namespace

// The melody's pitch under an accompaniment: synthetic melodies over a bass
// an octave, a twelfth or two octaves below, analysed by the core, whose
// pitch takes the bass at its attack; an octave leap down that must stay as
// the core has it; ranges computed with their context against one pass;
// the argument checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "morvik.h"
#include "morvik_track.h"
#include "signals.h"

namespace {

constexpr int32_t kRate = 44100;
constexpr int32_t kHop = 441;  // 10 ms

struct Grid {
    MKT_Defaults d;
    Grid() { MKT_GetDefaults(&d); }
    MKT_NoteParam Param() const { return MKT_NoteParam{kRate, kHop, d.lowestNote, d.noteCount, d.binsPerNote, 0, 0.0}; }
    int32_t Row() const { return d.noteCount * d.binsPerNote; }
};

// Harmonic tones (partials 1, 1/2, 1/3, 1/4 of a peak about amp) summed in
// doubles, the gain of each falling by decayDbPerSecond from its start.
struct Mix {
    std::vector<double> x = std::vector<double>(3 * kRate, 0.0);
    void Tone(double from, double to, double f0, double dbfs, double decayDbPerSecond = 0.0) {
        const double amp = 32767.0 * std::pow(10.0, dbfs / 20.0) / (1.0 + 1.0 / 2 + 1.0 / 3 + 1.0 / 4);
        const auto a = static_cast<size_t>(from * kRate), b = static_cast<size_t>(to * kRate);
        for (size_t i = a; i < b; ++i) {
            const double t = static_cast<double>(i - a) / kRate;
            const double g = amp * std::pow(10.0, -decayDbPerSecond * t / 20.0);
            for (int h = 1; h <= 4; ++h) x[i] += g / h * std::sin(mktest::kTwoPi * f0 * h * static_cast<double>(i) / kRate);
        }
    }
    std::vector<int16_t> Pcm() const {
        std::vector<int16_t> out(x.size());
        for (size_t i = 0; i < x.size(); ++i) out[i] = static_cast<int16_t>(std::lround(x[i]));
        return out;
    }
};

struct Track {
    std::vector<int32_t> pitch, melody;
    std::vector<uint16_t> spectrum;
    int32_t Frames() const { return static_cast<int32_t>(pitch.size()); }
};

Track Analyse(const Mix& mix) {
    const Grid g;
    const std::vector<int16_t> pcm = mix.Pcm();
    const int32_t count = static_cast<int32_t>(pcm.size()), frames = (count - 1) / kHop + 1;
    MK_WaveParamEx p = mktest::Record(count, kRate, 16, 1, g.d.lowestNote, g.d.noteCount, g.d.binsPerNote, 0, kHop,
                                      frames, g.d.levelWindow, g.d.channelMode);
    Track t;
    t.pitch.resize(frames);
    t.spectrum.resize(static_cast<size_t>(frames) * g.Row());
    std::vector<int32_t> level(frames), harmonic(frames);
    EXPECT_EQ(MK_AnalyzeWaveDataEx(pcm.data(), t.spectrum.data(), t.pitch.data(), level.data(), harmonic.data(), &p,
                                   g.d.refFreq),
              MK_OK);
    t.melody.resize(frames);
    const MKT_NoteParam np = g.Param();
    EXPECT_EQ(MKT_ComputeMelodyPitch(t.pitch.data(), t.spectrum.data(), frames, 0, frames, &np, t.melody.data()),
              MKT_OK);
    return t;
}

bool Near(int32_t a, int32_t b) { return std::abs(static_cast<int64_t>(a) - b) <= 50; }

// A4 held from 0.3 s to 2.6 s at -12 dBFS; from 1.2 s a struck bass
// `ratio` times lower (A3, D3, A2) that falls at decay dB/s from its attack.
struct BassCase {
    const char* name;
    double ratio, bassDbfs, decay;
    int32_t interval;  // cents from the bass to the melody
};

TEST(MelodyPitch, TakesTheMelodyBackFromABassBelow) {
    const BassCase cases[] = {
        {"octave", 2.0, -15.0, 80.0, 1200},
        {"twelfth", 3.0, -12.0, 80.0, 1902},
        {"double octave", 4.0, -12.0, 60.0, 2400},
    };
    for (const BassCase& c : cases) {
        SCOPED_TRACE(c.name);
        Mix mix;
        mix.Tone(0.3, 2.6, 440.0, -12.0);
        mix.Tone(1.2, 2.6, 440.0 / c.ratio, c.bassDbfs, c.decay);
        const Track t = Analyse(mix);
        int32_t taken = 0;
        for (int32_t k = 110; k < 250; ++k) {  // 1.1 s to 2.5 s: the bass's attack and after
            if (Near(t.pitch[k], 6900 - c.interval)) {
                ++taken;
                EXPECT_EQ(t.melody[k], t.pitch[k] + c.interval) << "frame " << k;
            } else {
                EXPECT_EQ(t.melody[k], t.pitch[k]) << "frame " << k;
            }
        }
        EXPECT_GE(taken, 5) << "the core no longer takes the bass: the case shows nothing";
    }
}

TEST(MelodyPitch, LeavesAnOctaveLeapDown) {
    // A4 to A3, legato and across a 30 ms gap: the new note is the melody's.
    for (const double gap : {0.0, 0.03}) {
        SCOPED_TRACE(gap);
        Mix mix;
        mix.Tone(0.3, 1.5, 440.0, -12.0);
        mix.Tone(1.5 + gap, 2.6, 220.0, -12.0);
        const Track t = Analyse(mix);
        int32_t low = 0;
        for (int32_t k = 155; k < 255; ++k) {
            low += Near(t.pitch[k], 5700);
            EXPECT_EQ(t.melody[k], t.pitch[k]) << "frame " << k;
        }
        EXPECT_GE(low, 90);
    }
}

// A pluck re-struck at P: for its first frames the core reads the harmonic
// an interval above (A), then P again, while the row still shows A above
// twice P's bin and not risen; a hand-made track of pitches and rows. The
// rule leaves P where A began at an onset (the row's sum up by 3/2 from the
// frame before, at P) less than 100 ms before its held 30 ms; it moves P up
// where A began with no onset (a melody held over a bass below) or long
// before. Each frame computed alone with its context gives the same.
TEST(MelodyPitch, LeavesAPluckWhoseAttackTheCoreReadAbove) {
    struct Case {
        const char* name;
        int32_t interval, attackFrames;
        uint16_t beforeAtA;  // A's bin before the attack: 2000 makes the attack no onset
        bool moved;
    };
    const Case cases[] = {
        {"octave, at an onset", 1200, 6, 900, false},
        {"twelfth, at an onset", 1902, 6, 900, false},
        {"octave, no onset", 1200, 6, 2000, true},
        {"octave, taken up 150 ms before", 1200, 15, 900, true},
    };
    const Grid g;
    const MKT_NoteParam np = g.Param();
    const auto binOf = [&g](int32_t cents) {  // the bin nearest the cents (as the rule rounds)
        const int32_t offset = static_cast<int32_t>(std::floor(((cents - 100.0 * g.d.lowestNote) * g.d.binsPerNote + 50) / 100));
        return static_cast<size_t>(g.d.binsPerNote / 2 + offset);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t a = 7400, p = a - c.interval, attack = 30, after = attack + c.attackFrames, frames = after + 50;
        Track t;
        t.pitch.assign(frames, p);
        t.spectrum.assign(static_cast<size_t>(frames) * g.Row(), 0);
        for (int32_t k = 0; k < frames; ++k) {
            uint16_t* row = t.spectrum.data() + static_cast<size_t>(k) * g.Row();
            if (k < attack) {
                row[binOf(p)] = 2000, row[binOf(a)] = c.beforeAtA;
            } else if (k < after) {
                t.pitch[k] = a, row[binOf(a)] = 3400, row[binOf(p)] = 1100;
            } else {
                row[binOf(a)] = 3000, row[binOf(p)] = 1200;
            }
        }
        std::vector<int32_t> melody(frames);
        ASSERT_EQ(MKT_ComputeMelodyPitch(t.pitch.data(), t.spectrum.data(), frames, 0, frames, &np, melody.data()), MKT_OK);
        for (int32_t k = 0; k < frames; ++k) {
            EXPECT_EQ(melody[k], k >= after && c.moved ? p + c.interval : t.pitch[k]) << "frame " << k;
        }
        int32_t before = 0;
        ASSERT_EQ(MKT_GetMelodyContext(&np, &before, nullptr), MKT_OK);
        for (int32_t k = 0; k < frames; ++k) {
            const int32_t from = std::max(0, k - before);
            int32_t one = 0;
            ASSERT_EQ(MKT_ComputeMelodyPitch(t.pitch.data() + from, t.spectrum.data() + static_cast<size_t>(from) * g.Row(),
                                             k + 1 - from, k - from, 1, &np, &one),
                      MKT_OK);
            EXPECT_EQ(one, melody[k]) << "frame " << k;
        }
    }
}

TEST(MelodyPitch, RangesWithContextEqualOnePass) {
    Mix mix;
    mix.Tone(0.3, 2.6, 440.0, -12.0);
    mix.Tone(1.2, 2.6, 220.0, -15.0, 80.0);
    mix.Tone(0.8, 1.6, 660.0, -14.0);
    const Track t = Analyse(mix);
    ASSERT_NE(t.melody, t.pitch);  // the rule moved some frames
    const Grid g;
    const MKT_NoteParam np = g.Param();
    int32_t before = -1, after = -1;
    ASSERT_EQ(MKT_GetMelodyContext(&np, &before, &after), MKT_OK);
    EXPECT_EQ(before, 62);  // 500 ms, 30 ms and 100 ms, a frame less
    EXPECT_EQ(after, 0);
    for (const int32_t n : {1, 7, 100, 333}) {
        SCOPED_TRACE(n);
        std::vector<int32_t> out(t.Frames(), INT32_MIN);
        for (int32_t first = 0; first < t.Frames(); first += n) {
            const int32_t count = std::min(n, t.Frames() - first), from = std::max(0, first - before);
            ASSERT_EQ(MKT_ComputeMelodyPitch(t.pitch.data() + from, t.spectrum.data() + static_cast<size_t>(from) * g.Row(),
                                             first + count - from, first - from, count, &np, out.data() + first),
                      MKT_OK);
        }
        EXPECT_EQ(out, t.melody);
    }
}

TEST(MelodyPitch, Arguments) {
    const Grid g;
    const MKT_NoteParam ok = g.Param();
    const std::vector<int32_t> pitch(4, 6900);
    const std::vector<uint16_t> rows(4 * static_cast<size_t>(g.Row()), 100);
    std::vector<int32_t> out(4, 0);
    EXPECT_EQ(MKT_ComputeMelodyPitch(pitch.data(), rows.data(), 4, 0, 4, &ok, out.data()), MKT_OK);
    EXPECT_EQ(out, pitch);
    EXPECT_EQ(MKT_ComputeMelodyPitch(nullptr, nullptr, 0, 0, 0, &ok, nullptr), MKT_OK);  // empty run
    EXPECT_EQ(MKT_ComputeMelodyPitch(pitch.data(), rows.data(), 4, 0, 4, nullptr, out.data()), MKT_ERR_ARGUMENT);
    EXPECT_EQ(MKT_ComputeMelodyPitch(nullptr, rows.data(), 4, 0, 4, &ok, out.data()), MKT_ERR_ARGUMENT);
    EXPECT_EQ(MKT_ComputeMelodyPitch(pitch.data(), nullptr, 4, 0, 4, &ok, out.data()), MKT_ERR_ARGUMENT);
    EXPECT_EQ(MKT_ComputeMelodyPitch(pitch.data(), rows.data(), 4, 0, 4, &ok, nullptr), MKT_ERR_ARGUMENT);
    EXPECT_EQ(MKT_ComputeMelodyPitch(pitch.data(), rows.data(), 4, 3, 2, &ok, out.data()), MKT_ERR_ARGUMENT);
    EXPECT_EQ(MKT_ComputeMelodyPitch(pitch.data(), rows.data(), 4, -1, 1, &ok, out.data()), MKT_ERR_ARGUMENT);
    EXPECT_EQ(MKT_ComputeMelodyPitch(pitch.data(), rows.data(), -1, 0, 0, &ok, out.data()), MKT_ERR_ARGUMENT);
    EXPECT_EQ(MKT_ComputeMelodyPitch(pitch.data(), rows.data(), INT32_MAX, INT32_MAX, 1, &ok, out.data()),
              MKT_ERR_ARGUMENT);  // firstFrame + outCount past frameCount without wrapping
    struct Bad {
        const char* name;
        void (*spoil)(MKT_NoteParam&);
    };
    const Bad bad[] = {
        {"rate 0", [](MKT_NoteParam& p) { p.sampleRate = 0; }},
        {"step 0", [](MKT_NoteParam& p) { p.frameStep = 0; }},
        {"lowest note 257", [](MKT_NoteParam& p) { p.lowestNote = 257; }},
        {"no notes", [](MKT_NoteParam& p) { p.noteCount = 0; }},
        {"21 bins", [](MKT_NoteParam& p) { p.binsPerNote = 21; }},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        MKT_NoteParam p = ok;
        b.spoil(p);
        EXPECT_EQ(MKT_ComputeMelodyPitch(pitch.data(), rows.data(), 4, 0, 4, &p, out.data()), MKT_ERR_ARGUMENT);
        EXPECT_EQ(MKT_GetMelodyContext(&p, nullptr, nullptr), MKT_ERR_ARGUMENT);
    }
    // Extreme pitches and a hop of one sample: defined, and nothing to move.
    const std::vector<int32_t> wild = {INT32_MIN, INT32_MAX, INT32_MIN + 1200, INT32_MAX};
    MKT_NoteParam fine = ok;
    fine.frameStep = 1;
    EXPECT_EQ(MKT_ComputeMelodyPitch(wild.data(), rows.data(), 4, 0, 4, &fine, out.data()), MKT_OK);
    EXPECT_EQ(out, wild);
}

}  // namespace

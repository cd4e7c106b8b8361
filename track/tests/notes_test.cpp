// The note tracker on synthetic melodies analysed by the core and voiced by
// the companion: detached notes, legato steps, re-attacks of one pitch,
// vibrato, a glide, a noise floor; pushes of any size against one pass; the
// argument checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "morvik.h"
#include "morvik_track.h"
#include "note_rule.h"
#include "signals.h"

namespace {

constexpr int32_t kRate = 44100;
constexpr int32_t kHop = 441;  // 10 ms
constexpr int32_t kLowest = 36, kNoteCount = 60;

double HzOf(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

// One sounding note: pitch in (fractional) note numbers as a function of
// the time since its start, with 10 ms ramps and an optional decay.
struct Tone {
    double from, to, note;
    double vibratoCents = 0.0;    // +-depth at 5.5 Hz
    double glideTo = 0.0;         // glides linearly to this note over its last glideSeconds
    double glideSeconds = 0.0;
    double decayDbPerSecond = 0.0;
    double amp = 8000.0;
    double stepAt = 0.0;         // from this time since the start (0: never) ...
    double stepDb = 0.0;         // ... the level steps by this much, with the phase running on
    double tremoloDb = 0.0;      // +-depth at 5 Hz
    double attackSeconds = 0.01; // the ramp up at the start
};

std::vector<int16_t> Render(const std::vector<Tone>& tones, double seconds, double noiseRms) {
    std::vector<double> x(static_cast<size_t>(seconds * kRate), 0.0);
    for (const Tone& t : tones) {
        double phase = 0.0;
        const size_t a = static_cast<size_t>(t.from * kRate), b = static_cast<size_t>(t.to * kRate);
        for (size_t i = a; i < b && i < x.size(); ++i) {
            const double s = static_cast<double>(i - a) / kRate, left = static_cast<double>(b - i) / kRate;
            double note = t.note + t.vibratoCents / 100.0 * std::sin(mktest::kTwoPi * 5.5 * s);
            if (t.glideSeconds > 0 && left < t.glideSeconds) {
                note += (t.glideTo - t.note) * (1.0 - left / t.glideSeconds);
            }
            phase += mktest::kTwoPi * HzOf(note) / kRate;
            const double ramp = std::min({1.0, s / t.attackSeconds, left / 0.01});
            double db = -t.decayDbPerSecond * s + t.tremoloDb * std::sin(mktest::kTwoPi * 5.0 * s);
            if (t.stepAt > 0.0 && s >= t.stepAt) db += t.stepDb;
            const double gain = t.amp * ramp * std::pow(10.0, db / 20.0);
            x[i] += gain * (std::sin(phase) + 0.5 * std::sin(2 * phase) + 0.25 * std::sin(3 * phase));
        }
    }
    uint32_t state = 12345;
    std::vector<int16_t> pcm(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        const double white = static_cast<double>(state) / 2147483648.0 - 1.0;
        pcm[i] = static_cast<int16_t>(std::lround(x[i] + noiseRms * 1.7320508 * white));
    }
    return pcm;
}

struct Frames {
    std::vector<int32_t> pitch, level, harmonic;
    std::vector<uint16_t> spectrum;
    std::vector<uint8_t> voiced;
    int32_t count = 0;
};

Frames Analyse(const std::vector<int16_t>& pcm) {
    Frames f;
    const int32_t samples = static_cast<int32_t>(pcm.size());
    f.count = (samples - 1) / kHop + 1;
    MK_WaveParamEx p = mktest::Record(samples, kRate, 16, 1, kLowest, kNoteCount, 1, 0, kHop, f.count, 100, 0);
    f.pitch.resize(f.count);
    f.level.resize(f.count);
    f.harmonic.resize(f.count);
    f.spectrum.resize(static_cast<size_t>(f.count) * kNoteCount);
    EXPECT_EQ(MK_AnalyzeWaveDataEx(pcm.data(), f.spectrum.data(), f.pitch.data(), f.level.data(),
                                   f.harmonic.data(), &p, 440.0),
              MK_OK);
    MKT_Defaults d;
    MKT_GetDefaults(&d);
    const MKT_VoicingParam vp{kRate, kHop, d.voicingThreshold};
    f.voiced.resize(f.count);
    EXPECT_EQ(MKT_ComputeVoicing(f.level.data(), f.harmonic.data(), f.pitch.data(), f.count, 0, f.count, &vp,
                                 nullptr, f.voiced.data()),
              MKT_OK);
    return f;
}

MKT_NoteParam Param(int32_t hop = kHop) { return MKT_NoteParam{kRate, hop, kLowest, kNoteCount, 1, 0, 0.0}; }

// The notes of the frames (hop samples apart) pushed `step` frames at a time.
std::vector<MKT_Note> Track(const Frames& f, int32_t step, int32_t hop = kHop) {
    const MKT_NoteParam param = Param(hop);
    MKT_NoteTracker* tracker = nullptr;
    EXPECT_EQ(MKT_CreateNoteTracker(&param, &tracker), MKT_OK);
    std::vector<MKT_Note> all, buffer(static_cast<size_t>(step) + 2);
    for (int32_t a = 0; a < f.count; a += step) {
        const int32_t n = std::min(step, f.count - a);
        int32_t written = -1;
        EXPECT_EQ(MKT_PushNoteFrames(tracker, f.voiced.data() + a, f.pitch.data() + a, f.level.data() + a,
                                     f.spectrum.data() + static_cast<size_t>(a) * kNoteCount, n, buffer.data(),
                                     n + 2, &written),
                  MKT_OK);
        all.insert(all.end(), buffer.begin(), buffer.begin() + written);
    }
    int32_t written = -1;
    EXPECT_EQ(MKT_FinishNotes(tracker, buffer.data(), 2, &written), MKT_OK);
    all.insert(all.end(), buffer.begin(), buffer.begin() + written);
    MKT_DestroyNoteTracker(tracker);
    return all;
}

struct Expected {
    double onset, offset;
    int32_t note;
};

struct MelodyCase {
    const char* name;
    std::vector<Tone> tones;
    double noiseRms;
    std::vector<Expected> notes;
    double centTolerance;  // of the note's own pitch from note x 100
    double onsetTolerance = 0.03;  // seconds
};

const double kOffsetTolerance = 0.06;

std::vector<MelodyCase> Cases() {
    std::vector<MelodyCase> c;
    c.push_back({"detached notes with rests",
                 {{0.2, 0.6, 60}, {0.8, 1.2, 64}, {1.4, 1.9, 67}},
                 0.0,
                 {{0.2, 0.6, 60}, {0.8, 1.2, 64}, {1.4, 1.9, 67}},
                 10});
    {
        // Legato: each tone ends where the next begins, with no gap.
        MelodyCase m{"legato steps of a semitone and a tone", {}, 0.0, {}, 10};
        const double notes[] = {60, 61, 63, 62};
        for (int i = 0; i < 4; ++i) {
            Tone t{0.2 + 0.4 * i, 0.6 + 0.4 * i + (i < 3 ? 0.01 : 0.0), notes[i]};
            m.tones.push_back(t);
            m.notes.push_back({t.from, 0.6 + 0.4 * i, static_cast<int32_t>(notes[i])});
        }
        c.push_back(m);
    }
    {
        // A plucked note repeated: each decays 20 dB/s and the next starts
        // at full level, with no silence between them.
        MelodyCase m{"repeated notes with re-attacks", {}, 0.0, {}, 10};
        for (int i = 0; i < 3; ++i) {
            Tone t{0.2 + 0.5 * i, 0.7 + 0.5 * i, 69};
            t.decayDbPerSecond = 20.0;
            m.tones.push_back(t);
            m.notes.push_back({t.from, t.to, 69});
        }
        c.push_back(m);
    }
    {
        // Held notes re-attacked on the same pitch with no dip, only a step
        // of their level: 3 dB up, and 4 dB down to a held quieter note.
        Tone t{0.2, 1.5, 64};
        t.stepAt = 0.6;
        t.stepDb = 3.0;
        Tone u{1.8, 2.9, 64};
        u.stepAt = 0.5;
        u.stepDb = -4.0;
        c.push_back({"re-attacks as steps of a steady level",
                     {t, u},
                     0.0,
                     {{0.2, 0.8, 64}, {0.8, 1.5, 64}, {1.8, 2.3, 64}, {2.3, 2.9, 64}},
                     10});
    }
    {
        // A tremolo of +-3 dB at 5 Hz and a decay of 12 dB/s are no re-attacks.
        Tone t{0.2, 1.8, 62};
        t.tremoloDb = 3.0;
        Tone u{2.0, 3.4, 65};
        u.decayDbPerSecond = 12.0;
        c.push_back({"tremolo and decay stay one note", {t, u}, 0.0, {{0.2, 1.8, 62}, {2.0, 3.4, 65}}, 10});
    }
    {
        Tone t{0.2, 1.6, 67};
        t.vibratoCents = 30.0;
        c.push_back({"vibrato of +-30 cents stays one note", {t}, 0.0, {{0.2, 1.6, 67}}, 12});
    }
    {
        // Holds C4, glides up a tone over 150 ms, holds D4.
        Tone t{0.2, 0.95, 60};
        t.glideTo = 62;
        t.glideSeconds = 0.15;
        Tone u{0.95, 1.6, 62};
        // The split may fall anywhere in the glide (0.80 to 0.95 s).
        c.push_back({"a glide between two held notes", {t, u}, 0.0, {{0.2, 0.875, 60}, {0.875, 1.6, 62}}, 10, 0.075});
        c.back().tones[0].to = 0.96;  // overlap one ramp so the glide joins the held note
    }
    {
        // The re-articulation without a gap comes with an accent of 4 dB.
        Tone accent{1.2, 1.7, 64};
        accent.amp = 8000.0 * std::pow(10.0, 4.0 / 20.0);
        c.push_back({"a tone repeated across a 30 ms gap, then re-articulated without one",
                     {{0.2, 0.7, 64}, {0.73, 1.2, 64}, accent},
                     0.0,
                     {{0.2, 0.7, 64}, {0.73, 1.2, 64}, {1.2, 1.7, 64}},
                     10});
    }
    {
        // A bowed or sung attack: the level rises over 150 ms; the onset is
        // where the sound starts, not where the long windows lock on.
        Tone t{0.3, 1.3, 60};
        t.attackSeconds = 0.15;
        c.push_back({"a 150 ms attack", {t}, 0.0, {{0.3, 1.3, 60}}, 10, 0.04});
    }
    {
        Tone t{0.2, 2.2, 64};
        t.vibratoCents = 60.0;
        c.push_back({"vibrato of +-60 cents stays one note", {t}, 0.0, {{0.2, 2.2, 64}}, 30});
    }
    // A grace note of 60 ms a tone below the note it leads into, legato
    // from the note before.
    c.push_back({"a grace note of 60 ms",
                 {{0.2, 0.7, 64}, {0.7, 0.76, 65}, {0.76, 1.3, 67}},
                 0.0,
                 {{0.2, 0.7, 64}, {0.7, 0.76, 65}, {0.76, 1.3, 67}},
                 20});
    c.push_back({"notes over a noise floor 45 dB below them",
                 {{0.2, 0.7, 57}, {0.9, 1.4, 62}, {1.6, 2.1, 57}},
                 8000.0 * std::pow(10.0, -45.0 / 20.0),
                 {{0.2, 0.7, 57}, {0.9, 1.4, 62}, {1.6, 2.1, 57}},
                 10});
    return c;
}

TEST(NoteTracker, SyntheticMelodies) {
    for (const MelodyCase& m : Cases()) {
        SCOPED_TRACE(m.name);
        const double seconds = m.tones.back().to + 0.4;
        const Frames f = Analyse(Render(m.tones, seconds, m.noiseRms));
        const std::vector<MKT_Note> notes = Track(f, f.count);
        std::string found;
        for (const MKT_Note& n : notes) {
            found += " " + std::to_string(n.note) + "@" + std::to_string(n.onsetSeconds) + ".." + std::to_string(n.offsetSeconds);
        }
        ASSERT_EQ(notes.size(), m.notes.size()) << "found" << found;
        for (size_t i = 0; i < notes.size(); ++i) {
            const MKT_Note& n = notes[i];
            const Expected& e = m.notes[i];
            SCOPED_TRACE("note " + std::to_string(i));
            EXPECT_EQ(n.note, e.note);
            EXPECT_NEAR(n.onsetSeconds, e.onset, m.onsetTolerance);
            EXPECT_NEAR(n.offsetSeconds, e.offset, kOffsetTolerance);
            EXPECT_NEAR(n.cent, e.note * 100, m.centTolerance);
            EXPECT_GE(n.velocity, 1);
            EXPECT_LE(n.velocity, 127);
            EXPECT_DOUBLE_EQ(n.onsetSeconds, static_cast<double>(n.onsetFrame) * kHop / kRate);
            EXPECT_LT(n.onsetFrame, n.offsetFrame);
            if (i > 0) {
                EXPECT_GE(n.onsetFrame, notes[i - 1].offsetFrame);
            }
        }
    }
}

TEST(NoteTracker, PushesOfAnySizeGiveTheNotesOfOnePass) {
    std::vector<Tone> tones;
    for (const MelodyCase& m : Cases()) {
        const double base = tones.empty() ? 0.0 : tones.back().to + 0.3;
        for (Tone t : m.tones) {
            t.from += base;
            t.to += base;
            tones.push_back(t);
        }
    }
    const Frames f = Analyse(Render(tones, tones.back().to + 0.3, 30.0));
    const std::vector<MKT_Note> whole = Track(f, f.count);
    ASSERT_GE(whole.size(), 15u);
    for (int32_t step : {1, 7, 64, 1000}) {
        SCOPED_TRACE(step);
        const std::vector<MKT_Note> pieces = Track(f, step);
        ASSERT_EQ(pieces.size(), whole.size());
        for (size_t i = 0; i < whole.size(); ++i) {
            EXPECT_EQ(std::memcmp(&pieces[i], &whole[i], sizeof(MKT_Note)), 0) << "note " << i;
        }
    }
}

// Pushed one frame at a time with the live voicing, the open note is known
// long before it ends: every note handed out whose onset was shown open
// has that onset, most are shown open a few frames after their onset, and
// a shown onset never moves while the note stays open.
TEST(NoteTracker, OpenNoteShowsTheFinalOnsetEarly) {
    std::vector<Tone> tones;
    for (const MelodyCase& m : Cases()) {
        const double base = tones.empty() ? 0.0 : tones.back().to + 0.3;
        for (Tone t : m.tones) {
            t.from += base;
            t.to += base;
            tones.push_back(t);
        }
    }
    Frames f = Analyse(Render(tones, tones.back().to + 0.3, 30.0));
    const MKT_VoicingParam vp{kRate, kHop, 0.5};
    ASSERT_EQ(MKT_ComputeLiveVoicing(f.level.data(), f.harmonic.data(), f.pitch.data(), f.count, 0, f.count, &vp,
                                     nullptr, f.voiced.data()),
              MKT_OK);
    const MKT_NoteParam param = Param();
    MKT_NoteTracker* tracker = nullptr;
    ASSERT_EQ(MKT_CreateNoteTracker(&param, &tracker), MKT_OK);
    std::vector<MKT_Note> handed;
    std::vector<int64_t> handedAt;
    std::vector<std::pair<int64_t, int64_t>> shown;  // onset frame, the frame after which it was first shown
    MKT_Note buffer[3];
    for (int32_t k = 0; k <= f.count; ++k) {
        int32_t written = 0;
        if (k < f.count) {
            ASSERT_EQ(MKT_PushNoteFrames(tracker, &f.voiced[k], &f.pitch[k], &f.level[k],
                                         &f.spectrum[static_cast<size_t>(k) * kNoteCount], 1, buffer, 3, &written),
                      MKT_OK);
        } else {
            ASSERT_EQ(MKT_FinishNotes(tracker, buffer, 3, &written), MKT_OK);
        }
        for (int32_t i = 0; i < written; ++i) {
            handed.push_back(buffer[i]);
            handedAt.push_back(k);
        }
        MKT_Note open;
        int32_t isOpen = -1;
        ASSERT_EQ(MKT_GetOpenNote(tracker, &open, &isOpen), MKT_OK);
        if (k == f.count) {
            EXPECT_EQ(isOpen, 0);  // the finish closed it
        } else if (isOpen == 1) {
            EXPECT_EQ(open.offsetFrame, k + 1);
            EXPECT_LT(open.onsetFrame, open.offsetFrame);
            if (!handed.empty()) EXPECT_GE(open.onsetFrame, handed.back().offsetFrame);
            if (shown.empty() || shown.back().first != open.onsetFrame) shown.emplace_back(open.onsetFrame, k);
        }
    }
    MKT_DestroyNoteTracker(tracker);
    ASSERT_GE(handed.size(), 15u);
    int32_t early = 0;
    for (size_t i = 0; i < handed.size(); ++i) {
        for (const auto& [onset, at] : shown) {
            if (onset == handed[i].onsetFrame) {
                EXPECT_LT(at, handedAt[i]) << "note " << i;
                EXPECT_LE(at - onset, 30) << "note " << i;  // within 0.3 s of its onset
                ++early;
            }
        }
    }
    EXPECT_GE(early, static_cast<int32_t>(handed.size()) * 9 / 10) << early << " of " << handed.size();
    // Before any frame there is no open note; null arguments are refused.
    ASSERT_EQ(MKT_CreateNoteTracker(&param, &tracker), MKT_OK);
    MKT_Note note;
    int32_t isOpen = -1;
    EXPECT_EQ(MKT_GetOpenNote(tracker, &note, &isOpen), MKT_OK);
    EXPECT_EQ(isOpen, 0);
    EXPECT_EQ(MKT_GetOpenNote(nullptr, &note, &isOpen), MKT_ERR_ARGUMENT);
    EXPECT_EQ(MKT_GetOpenNote(tracker, nullptr, &isOpen), MKT_ERR_ARGUMENT);
    EXPECT_EQ(MKT_GetOpenNote(tracker, &note, nullptr), MKT_ERR_ARGUMENT);
    MKT_DestroyNoteTracker(tracker);
}

// A note released while the voicing holds (a long release that reaches
// into the next note, or a reverberant room) ends where its level falls,
// not where the next note starts: the next at a new pitch, or on the same
// pitch with a new attack.
TEST(NoteTracker, ReleaseStillVoicedEndsTheNote) {
    struct Case {
        const char* name;
        int32_t nextCent;
    };
    for (const Case& c : {Case{"pitch change", 6400}, Case{"re-attack of the same pitch", 6000}}) {
        SCOPED_TRACE(c.name);
        // 10 ms frames: silence; 6000 cents held at 8000 from 0.2 s; from
        // 0.8 s a release falling 1.5 dB a frame to 0.95 s; the next note
        // from 0.95 s at 8000; silence from 1.6 s.
        Frames f;
        f.count = 180;
        for (int32_t k = 0; k < f.count; ++k) {
            const bool voiced = k >= 20 && k < 160;
            double level = 8000.0;
            if (k >= 80 && k < 95) level = 8000.0 * std::pow(10.0, -1.5 * (k - 79) / 20.0);
            f.voiced.push_back(voiced ? 1 : 0);
            f.pitch.push_back(k < 95 ? 6000 : c.nextCent);
            f.level.push_back(voiced ? static_cast<int32_t>(level) : 0);
        }
        // Each note's own bin sounds while it is the pitch.
        f.spectrum.assign(static_cast<size_t>(f.count) * kNoteCount, 0);
        for (int32_t k = 20; k < 160; ++k) {
            f.spectrum[static_cast<size_t>(k) * kNoteCount + static_cast<size_t>(f.pitch[k] / 100 - kLowest)] = 20000;
        }
        const std::vector<MKT_Note> notes = Track(f, f.count);
        ASSERT_EQ(notes.size(), 2u);
        EXPECT_NEAR(notes[0].offsetFrame, 81, 1) << "the release begins at frame 80";
        EXPECT_NEAR(notes[1].onsetFrame, 95, 2) << "at the end of the release";
        EXPECT_EQ(notes[1].cent, c.nextCent);
    }
}

// At a pitch change the analysis window reaches across the change and the
// pitch switches late; where the new note's attack dips the level by 6 dB
// or more, the onset is at the dip. Low notes (below G2), where the onset
// otherwise stays at the switch of the pitch.
TEST(NoteTracker, LegatoOnsetAtTheAttacksDip) {
    struct Case {
        const char* name;
        double dipDb;
        int64_t onset;
    };
    const Case kCases[] = {
        {"a dip of 7 dB at the attack (too little for a re-attack)", 7.0, 99},
        {"a dip of 3 dB is no attack: the onset stays at the switch of the pitch", 3.0, 106},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // 10 ms frames: D2 (3800 cents) from frame 20, the level dipping at
        // frames 99-100 as C2's attack begins; the pitch reads C2 (3600)
        // from frame 106; silence from 180.
        Frames f;
        f.count = 200;
        for (int32_t k = 0; k < f.count; ++k) {
            const bool voiced = k >= 20 && k < 180;
            const double level = (k == 99 || k == 100) ? 8000.0 * std::pow(10.0, -c.dipDb / 20.0) : 8000.0;
            f.voiced.push_back(voiced ? 1 : 0);
            f.pitch.push_back(k < 106 ? 3800 : 3600);
            f.level.push_back(voiced ? static_cast<int32_t>(level) : 0);
        }
        f.spectrum.assign(static_cast<size_t>(f.count) * kNoteCount, 0);
        const std::vector<MKT_Note> notes = Track(f, f.count);
        ASSERT_EQ(notes.size(), 2u);
        EXPECT_EQ(notes[1].note, 36);
        EXPECT_EQ(notes[1].onsetFrame, c.onset);
        EXPECT_EQ(notes[0].offsetFrame, notes[1].onsetFrame);
    }
}

// At a pitch change without a dip, the onset moves back from the switch of
// the pitch along the new note's bin: down to the share of its level an
// abrupt note's bin shows 15 ms before it begins (the bin's window reaches
// before the note: deep where the window is short, shallow for low notes),
// but 10 dB above the bin's steady level before the rise (the old note's
// leakage); a single frame below that does not end the walk. A pitch whose
// bin is silent has no bin to walk along.
TEST(NoteTracker, LegatoOnsetAlongTheNewNotesBin) {
    struct Case {
        const char* name;
        int32_t newCent;
        double leakDb;   // the new note's bin before its rise, against its level at the change
        int32_t riseFrom;  // frame where the bin starts to rise 2 dB a frame up to frame 100
        bool dipFrame;   // one frame of the rise (frame 95) at the leakage level
        int64_t onset;
    };
    const Case kCases[] = {
        {"a slow attack at A4: down to 17.7 dB", 6900, -40.0, 90, false, 92},
        {"... through a single low frame", 6900, -40.0, 90, true, 92},
        {"an abrupt rise out of leakage 14.5 dB down: 10 dB above the leakage", 6900, -14.5, 100, false, 100},
        {"a slow attack at A2: down to 7.8 dB", 4500, -40.0, 90, false, 97},
        {"a pitch whose bin is silent at the change: no walk", 6900, -90.0, 101, false, 100},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // 10 ms frames: 6000 cents (4000 for the low case) from frame 20,
        // the new pitch from frame 100 (where its bin reaches its level);
        // a steady level; silence from 180.
        Frames f;
        f.count = 200;
        const int32_t oldCent = c.newCent - 900;
        const size_t newBin = static_cast<size_t>(c.newCent / 100 - kLowest);
        f.spectrum.assign(static_cast<size_t>(f.count) * kNoteCount, 0);
        for (int32_t k = 0; k < f.count; ++k) {
            const bool voiced = k >= 20 && k < 180;
            f.voiced.push_back(voiced ? 1 : 0);
            f.pitch.push_back(k < 100 ? oldCent : c.newCent);
            f.level.push_back(voiced ? 8000 : 0);
            if (!voiced) continue;
            uint16_t* row = &f.spectrum[static_cast<size_t>(k) * kNoteCount];
            row[oldCent / 100 - kLowest] = k < 100 ? 30000 : 3000;
            double db = 0.0;
            if (k < 100) db = std::max(c.leakDb, -2.0 * (100 - k));
            if (k < c.riseFrom || (c.dipFrame && k == 95)) db = c.leakDb;
            row[newBin] = static_cast<uint16_t>(std::lround(20000.0 * std::pow(10.0, db / 20.0)));
        }
        const std::vector<MKT_Note> notes = Track(f, f.count);
        ASSERT_EQ(notes.size(), 2u);
        EXPECT_EQ(notes[1].cent, c.newCent);
        EXPECT_EQ(notes[1].onsetFrame, c.onset);
        EXPECT_EQ(notes[0].offsetFrame, notes[1].onsetFrame);
    }
}

// A held note whose voicing drops for a moment (a drum hit over it, a decay
// the voicing doubts) goes on when its pitch returns and its level held
// through the gap; a release before the gap, another pitch after it, or a
// gap longer than 250 ms end it. Where the level held but the pitch
// changed, the voicing dropped a legato change: the new note starts 30 ms
// before its first voiced frame, not before the old note's end.
TEST(NoteTracker, VoicingGapsBridgedWhileTheLevelHolds) {
    struct Case {
        const char* name;
        int32_t gapFrames;
        double gapDb;       // the level in the gap against the note's
        int32_t afterCent;  // the pitch after the gap
        size_t notes;
        int64_t secondOnset;  // of the second note (-1: along the level, within 60 ms)
    };
    const Case kCases[] = {
        {"120 ms of a drum hit over the note", 12, 4.0, 6000, 1, 0},
        {"240 ms of a decay the voicing doubts", 24, -2.0, 6000, 1, 0},
        {"60 ms after a release of 20 dB: a repeated note", 6, -20.0, 6000, 2, 86},
        {"120 ms with the level held, then another pitch", 12, 0.0, 6400, 2, 89},
        {"40 ms with the level held, then another pitch", 4, 0.0, 6400, 2, 81},
        {"300 ms with the level held", 30, 0.0, 6000, 2, -1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // 10 ms frames: 6000 cents at 8000 from frame 20, unvoiced from
        // frame 80 for the gap, then voiced again until frame 180.
        Frames f;
        f.count = 220;
        const int32_t gapEnd = 80 + c.gapFrames;
        for (int32_t k = 0; k < f.count; ++k) {
            const bool inGap = k >= 80 && k < gapEnd;
            const bool voiced = k >= 20 && k < 180 && !inGap;
            const double level = inGap ? 8000.0 * std::pow(10.0, c.gapDb / 20.0) : 8000.0;
            f.voiced.push_back(voiced ? 1 : 0);
            f.pitch.push_back(k < gapEnd ? 6000 : c.afterCent);
            f.level.push_back(k >= 20 && k < 180 ? static_cast<int32_t>(level) : 0);
        }
        f.spectrum.assign(static_cast<size_t>(f.count) * kNoteCount, 0);
        const std::vector<MKT_Note> notes = Track(f, f.count);
        ASSERT_EQ(notes.size(), c.notes);
        EXPECT_EQ(notes.front().onsetFrame, 20);
        EXPECT_EQ(notes.back().offsetFrame, 180);
        EXPECT_EQ(notes.back().cent, c.afterCent);
        if (c.notes == 2) {
            EXPECT_EQ(notes[0].offsetFrame, 80);
            if (c.secondOnset >= 0) {
                EXPECT_EQ(notes[1].onsetFrame, c.secondOnset);
            } else {
                EXPECT_NEAR(notes[1].onsetFrame, gapEnd, 6);
            }
        }
    }
}

// A rise of the level over a held note at one pitch is a re-attack when
// the note's fundamental rises with it, or when the spectrum fills as the
// level rises; a drum struck over the note raises the peak level with its
// short broadband transient while the spectrum's long probes hardly hear
// it and the fundamental holds: the note goes on.
TEST(NoteTracker, StrikeOverAHeldNote) {
    struct Case {
        const char* name;
        double fundamentalDb, otherDb;  // the spectrum's rise with the level's 9 dB
        size_t notes;
    };
    const Case kCases[] = {
        {"a strike: the level rises 9 dB, the spectrum holds", 0.0, 0.0, 1},
        {"a re-attack: the fundamental rises with the level", 9.0, 0.0, 2},
        {"a louder sound that fills the spectrum", 0.0, 9.0, 2},
    };
    constexpr int32_t kFundamental = 60 - kLowest;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // 10 ms frames: 6000 cents from frame 20 to 200 at 8000, from
        // frame 100 9 dB louder, falling back over the next 150 ms (a
        // re-attack's or a strike's decay).
        Frames f;
        f.count = 220;
        for (int32_t k = 0; k < f.count; ++k) {
            const bool on = k >= 20 && k < 200;
            const double rise = k >= 100 && k < 115 ? 9.0 * (1.0 - (k - 100) / 15.0) : 0.0;
            const double fraction = rise / 9.0;
            f.voiced.push_back(on ? 1 : 0);
            f.pitch.push_back(6000);
            f.level.push_back(on ? static_cast<int32_t>(8000.0 * std::pow(10.0, rise / 20.0)) : 0);
            for (int32_t n = 0; n < kNoteCount; ++n) {
                const bool fundamental = n == kFundamental;
                const double db = fraction * (fundamental ? c.fundamentalDb : c.otherDb);
                const double bin = on ? (fundamental ? 4000.0 : 200.0) * std::pow(10.0, db / 20.0) : 0.0;
                f.spectrum.push_back(static_cast<uint16_t>(bin));
            }
        }
        const std::vector<MKT_Note> notes = Track(f, f.count);
        ASSERT_EQ(notes.size(), c.notes);
        EXPECT_EQ(notes.front().onsetFrame, 20);
        EXPECT_EQ(notes.back().offsetFrame, 200);
        if (c.notes == 2) EXPECT_NEAR(notes[1].onsetFrame, 100, 2);
    }
}

// A segment of 50 ms before a held note is a grace note from C3 up; an
// octave away it is a slip of the pitch at the attack, and below C3 the
// long windows cannot tell it from a transition: both join the note.
TEST(NoteTracker, ShortSegmentsBeforeANote) {
    struct Case {
        const char* name;
        int32_t firstCent, heldCent;
        size_t notes;
    };
    const Case kCases[] = {
        {"a grace note a tone below", 6200, 6400, 2},
        {"a slip to the octave below", 5200, 6400, 1},
        {"a grace note below C3", 4400, 4600, 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // 10 ms frames: the first pitch for frames 20-24, the held one to 120.
        Frames f;
        f.count = 160;
        for (int32_t k = 0; k < f.count; ++k) {
            const bool voiced = k >= 20 && k < 120;
            f.voiced.push_back(voiced ? 1 : 0);
            f.pitch.push_back(k < 25 ? c.firstCent : c.heldCent);
            f.level.push_back(voiced ? 8000 : 0);
        }
        f.spectrum.assign(static_cast<size_t>(f.count) * kNoteCount, 0);
        const std::vector<MKT_Note> notes = Track(f, f.count);
        ASSERT_EQ(notes.size(), c.notes);
        EXPECT_EQ(notes.front().onsetFrame, 20);
        EXPECT_EQ(notes.back().cent, c.heldCent);
        EXPECT_EQ(notes.back().offsetFrame, 120);
        if (c.notes == 2) {
            EXPECT_EQ(notes[0].cent, c.firstCent);
            EXPECT_EQ(notes[0].offsetFrame, notes[1].onsetFrame);
        }
    }
}

// A run of another pitch that lasts 30 ms, too short for a change, between
// two notes is a grace note when the spectrum shows its bin the loudest of
// the three for as long (and, quieter than the note before, it is no release
// of it); a run the old note's bin still dominates, a run of 20 ms, or one
// that returns to the old pitch is no note.
TEST(NoteTracker, GraceNoteShownByTheSpectrum) {
    struct Case {
        const char* name;
        int32_t graceFrames;
        bool oldBinHeld;  // the old note's bin stays the loudest through the run
        int32_t nextCent;
        size_t notes;
        int32_t laterLevel = 8000;  // the grace note's and the next note's level
    };
    const Case kCases[] = {
        {"30 ms that the spectrum shows", 3, false, 6700, 3},
        {"... 6 dB quieter than the note before (no release of the grace note)", 3, false, 6700, 3, 4000},
        {"30 ms under the old note's bin", 3, true, 6700, 2},
        {"20 ms", 2, false, 6700, 2},
        {"30 ms, then back to the old pitch", 3, false, 6400, 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // 10 ms frames: 6400 cents from frame 20, the grace pitch 6600 from
        // frame 80, the next pitch after it; silence from 140.
        Frames f;
        f.count = 180;
        const int32_t graceEnd = 80 + c.graceFrames;
        f.spectrum.assign(static_cast<size_t>(f.count) * kNoteCount, 0);
        for (int32_t k = 0; k < f.count; ++k) {
            const bool voiced = k >= 20 && k < 140;
            const int32_t cent = k < 80 ? 6400 : k < graceEnd ? 6600 : c.nextCent;
            f.voiced.push_back(voiced ? 1 : 0);
            f.pitch.push_back(cent);
            f.level.push_back(voiced ? (k < 80 ? 8000 : c.laterLevel) : 0);
            if (!voiced) continue;
            uint16_t* row = &f.spectrum[static_cast<size_t>(k) * kNoteCount];
            row[cent / 100 - kLowest] = 10000;
            if (c.oldBinHeld && k < graceEnd) row[64 - kLowest] = 20000;
        }
        const std::vector<MKT_Note> notes = Track(f, f.count);
        ASSERT_EQ(notes.size(), c.notes);
        EXPECT_EQ(notes.front().onsetFrame, 20);
        EXPECT_EQ(notes.back().offsetFrame, 140);
        if (c.notes == 3) {
            EXPECT_EQ(notes[0].offsetFrame, 80);
            EXPECT_EQ(notes[1].cent, 6600);
            EXPECT_EQ(notes[1].onsetFrame, 80);
            EXPECT_EQ(notes[1].offsetFrame, graceEnd);
            EXPECT_EQ(notes[2].onsetFrame, graceEnd);
        } else {
            for (const MKT_Note& n : notes) EXPECT_NE(n.cent, 6600) << "no grace note";
        }
    }
}

// A steady note re-articulated with a short break of the breath or the bow
// dips its level by a few dB for 30 ms: a new note starts at the dip. The
// same dip in a tremolo of +-3 dB, or a single low frame, is no re-attack.
TEST(NoteTracker, ShortValleyOfASteadyLevelIsAReattack) {
    struct Case {
        const char* name;
        double tremoloDb;
        int32_t dipFrames;
        size_t notes;
    };
    const Case kCases[] = {
        {"a dip of 4 dB for 30 ms in a steady level", 0.0, 3, 2},
        {"the same dip in a tremolo of +-3 dB", 3.0, 3, 1},
        {"a single frame 4 dB low", 0.0, 1, 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // 10 ms frames: 6000 cents from frame 20 to 160, the level 8000 with
        // the tremolo at 5 Hz, 4 dB lower from frame 100 for the dip.
        Frames f;
        f.count = 200;
        for (int32_t k = 0; k < f.count; ++k) {
            const bool voiced = k >= 20 && k < 160;
            double db = c.tremoloDb * std::sin(mktest::kTwoPi * 5.0 * k / 100.0);
            if (k >= 100 && k < 100 + c.dipFrames) db -= 4.0;
            f.voiced.push_back(voiced ? 1 : 0);
            f.pitch.push_back(6000);
            f.level.push_back(voiced ? static_cast<int32_t>(8000.0 * std::pow(10.0, db / 20.0)) : 0);
        }
        f.spectrum.assign(static_cast<size_t>(f.count) * kNoteCount, 0);
        const std::vector<MKT_Note> notes = Track(f, f.count);
        ASSERT_EQ(notes.size(), c.notes);
        EXPECT_EQ(notes.front().onsetFrame, 20);
        EXPECT_EQ(notes.back().offsetFrame, 160);
        if (c.notes == 2) {
            EXPECT_NEAR(notes[1].onsetFrame, 101, 1);
            EXPECT_NEAR(notes[0].offsetFrame, 100, 1);
            EXPECT_LE(notes[0].offsetFrame, notes[1].onsetFrame);
        }
    }
}

// A note re-bowed or re-struck without a gap and with little change of the
// level renews its upper partials; a dip of the same depth with all
// partials falling and rising together (a swell) is no re-attack.
TEST(NoteTracker, RenewedUpperPartialsAreAReattack) {
    struct Case {
        const char* name;
        double partialsDb;  // the upper partials over the 20 ms after the dip
        size_t notes;
    };
    const Case kCases[] = {
        {"upper partials renewed 12 dB", 12.0, 2},
        {"all partials together", 0.0, 1},
        {"upper partials renewed only 6 dB", 6.0, 1},
    };
    const int32_t note = 6000 / 100 - kLowest;
    const int32_t partials[] = {12, 19, 24, 28, 31};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // 10 ms frames: 6000 cents from frame 20 to 220, the level 8000 in a
        // swell of +-2 dB at 1 Hz, 5 dB lower for 30 ms from frame 120; the
        // fundamental's bin at half the level, each upper partial's at an
        // eighth, raised by partialsDb on frames 121 to 124 (the attack).
        Frames f;
        f.count = 260;
        f.spectrum.assign(static_cast<size_t>(f.count) * kNoteCount, 0);
        for (int32_t k = 0; k < f.count; ++k) {
            const bool voiced = k >= 20 && k < 220;
            double db = 2.0 * std::sin(mktest::kTwoPi * k / 100.0);
            if (k >= 120 && k < 123) db -= 5.0;
            const double level = voiced ? 8000.0 * std::pow(10.0, db / 20.0) : 0.0;
            f.voiced.push_back(voiced ? 1 : 0);
            f.pitch.push_back(6000);
            f.level.push_back(static_cast<int32_t>(level));
            const double upper = (k >= 121 && k < 125) ? std::pow(10.0, c.partialsDb / 20.0) : 1.0;
            uint16_t* row = &f.spectrum[static_cast<size_t>(k) * kNoteCount];
            row[note] = static_cast<uint16_t>(level / 2.0);
            for (const int32_t o : partials) row[note + o] = static_cast<uint16_t>(std::min(65535.0, level / 8.0 * upper));
        }
        const std::vector<MKT_Note> notes = Track(f, f.count);
        ASSERT_EQ(notes.size(), c.notes);
        EXPECT_EQ(notes.front().onsetFrame, 20);
        EXPECT_EQ(notes.back().offsetFrame, 220);
        if (c.notes == 2) {
            EXPECT_NEAR(notes[1].onsetFrame, 121, 1);
            EXPECT_LE(notes[0].offsetFrame, notes[1].onsetFrame);
        }
        for (const int32_t step : {1, 7}) EXPECT_EQ(Track(f, step).size(), c.notes);
    }
}

// A note re-attacked on the same pitch with hardly a dip of the level (a
// new voice taking over from the old one's release, a re-bowed string)
// shows its attack as noise between the partials while the partials dip:
// a new note starts at the level's lowest point. Noise between the
// partials that comes with a peak of the level (a drum hit over the note),
// or with the partials held, or partials dipping with no noise (a swell),
// is no re-attack.
TEST(NoteTracker, NoiseBetweenThePartialsAtAnAttackIsAReattack) {
    struct Case {
        const char* name;
        double floorDb;     // the bins between the partials on frames 119 to 121
        double partialsDb;  // the partials on frames 117 to 119
        double peakDb;      // the level on frame 120 (it is 1 dB lower on frames 117 to 119)
        size_t notes;
    };
    const Case kCases[] = {
        {"noise between the partials as they dip", 15.0, -4.0, 0.0, 2},
        {"noise between the partials held steady", 15.0, 0.0, 0.0, 1},
        {"noise with a peak of the level (a hit)", 15.0, -4.0, 2.0, 1},
        {"partials dipping without noise (a swell)", 0.0, -4.0, 0.0, 1},
    };
    const int32_t note = 6000 / 100 - kLowest;
    const int32_t partials[] = {12, 19, 24, 28, 31};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // 10 ms frames: 6000 cents from frame 20 to 260 at the level 8000;
        // the fundamental's bin at half the level, each upper partial's at
        // an eighth, the bins 2 to 6 semitones below the fundamental and 3
        // to 9 above it at a thousandth.
        Frames f;
        f.count = 300;
        f.spectrum.assign(static_cast<size_t>(f.count) * kNoteCount, 0);
        for (int32_t k = 0; k < f.count; ++k) {
            const bool voiced = k >= 20 && k < 260;
            const bool dip = k >= 117 && k < 120, noise = k >= 119 && k < 122;
            const double levelDb = dip ? -1.0 : k == 120 ? c.peakDb : 0.0;
            const double level = voiced ? 8000.0 * std::pow(10.0, levelDb / 20.0) : 0.0;
            const double partial = voiced ? 8000.0 * std::pow(10.0, (dip ? c.partialsDb : 0.0) / 20.0) : 0.0;
            const double floor = voiced ? 8.0 * std::pow(10.0, (noise ? c.floorDb : 0.0) / 20.0) : 0.0;
            f.voiced.push_back(voiced ? 1 : 0);
            f.pitch.push_back(6000);
            f.level.push_back(static_cast<int32_t>(level));
            uint16_t* row = &f.spectrum[static_cast<size_t>(k) * kNoteCount];
            row[note] = static_cast<uint16_t>(partial / 2.0);
            for (const int32_t o : partials) row[note + o] = static_cast<uint16_t>(partial / 8.0);
            for (int32_t o = -6; o <= 9; ++o) {
                if (o <= -2 || o >= 3) row[note + o] = static_cast<uint16_t>(floor);
            }
        }
        const std::vector<MKT_Note> notes = Track(f, f.count);
        ASSERT_EQ(notes.size(), c.notes);
        EXPECT_EQ(notes.front().onsetFrame, 20);
        EXPECT_EQ(notes.back().offsetFrame, 260);
        if (c.notes == 2) {
            EXPECT_NEAR(notes[1].onsetFrame, 118, 1);
            EXPECT_LE(notes[0].offsetFrame, notes[1].onsetFrame);
        }
        for (const int32_t step : {1, 7}) EXPECT_EQ(Track(f, step).size(), c.notes);
    }
}

// A plucked note struck again while it still rings: the level and the
// partials jump within a frame. The same jump of the level with the
// partials unchanged (a drum hit over the note), or a jump of 3 dB, is no
// re-attack.
TEST(NoteTracker, SharpRiseOfARingingNoteIsAReattack) {
    struct Case {
        const char* name;
        double levelDb;     // the jump of the level from frame 120 on
        double partialsDb;  // the jump of the partials from frame 120 on
        size_t notes;
    };
    const Case kCases[] = {
        {"level and partials jump 6 dB", 6.0, 6.0, 2},
        {"the level jumps 6 dB, the partials do not", 6.0, 0.0, 1},
        {"level and partials jump 3 dB", 3.0, 3.0, 1},
    };
    const int32_t note = 6000 / 100 - kLowest;
    const int32_t partials[] = {12, 19, 24, 28, 31};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // 10 ms frames: 6000 cents from frame 20 to 220, decaying 20 dB/s
        // from the level 8000; the fundamental's bin at half the level,
        // each upper partial's at an eighth.
        Frames f;
        f.count = 260;
        f.spectrum.assign(static_cast<size_t>(f.count) * kNoteCount, 0);
        for (int32_t k = 0; k < f.count; ++k) {
            const bool voiced = k >= 20 && k < 220;
            const double decayDb = -20.0 * (k - 20) / 100.0;
            const double level = voiced ? 8000.0 * std::pow(10.0, (decayDb + (k >= 120 ? c.levelDb : 0.0)) / 20.0) : 0.0;
            const double partial = voiced ? 8000.0 * std::pow(10.0, (decayDb + (k >= 120 ? c.partialsDb : 0.0)) / 20.0) : 0.0;
            f.voiced.push_back(voiced ? 1 : 0);
            f.pitch.push_back(6000);
            f.level.push_back(static_cast<int32_t>(level));
            uint16_t* row = &f.spectrum[static_cast<size_t>(k) * kNoteCount];
            row[note] = static_cast<uint16_t>(partial / 2.0);
            for (const int32_t o : partials) row[note + o] = static_cast<uint16_t>(partial / 8.0);
        }
        const std::vector<MKT_Note> notes = Track(f, f.count);
        ASSERT_EQ(notes.size(), c.notes);
        EXPECT_EQ(notes.front().onsetFrame, 20);
        if (c.notes == 2) {
            EXPECT_NEAR(notes[1].onsetFrame, 119, 1);
            EXPECT_LE(notes[0].offsetFrame, notes[1].onsetFrame);
        }
        for (const int32_t step : {1, 7}) EXPECT_EQ(Track(f, step).size(), c.notes);
    }
}

// A ringing note struck again at a 50 ms hop, where the rise is judged on
// the frame after the jump itself: the frame after that is not in yet and
// is no neighbour (its ring slot holds the note's level 1.75 s earlier,
// 26 dB louder on this decay, which hid the rise). The decay's spread
// keeps the step of the mean level (LevelStep) from splitting it.
TEST(NoteTracker, SharpRiseAtALongHop) {
    const int32_t hop = kRate / 20;
    const int32_t note = 6000 / 100 - kLowest;
    const int32_t partials[] = {12, 19, 24, 28, 31};
    // 6000 cents from frame 4 to 84, decaying 15 dB/s from the level 60000,
    // the level and the partials 7 dB up from frame 54.
    Frames f;
    f.count = 90;
    f.spectrum.assign(static_cast<size_t>(f.count) * kNoteCount, 0);
    for (int32_t k = 0; k < f.count; ++k) {
        const bool voiced = k >= 4 && k < 84;
        const double db = -15.0 * (k - 4) / 20.0 + (k >= 54 ? 7.0 : 0.0);
        const double level = voiced ? 60000.0 * std::pow(10.0, db / 20.0) : 0.0;
        f.voiced.push_back(voiced ? 1 : 0);
        f.pitch.push_back(6000);
        f.level.push_back(static_cast<int32_t>(level));
        uint16_t* row = &f.spectrum[static_cast<size_t>(k) * kNoteCount];
        row[note] = static_cast<uint16_t>(level / 2.0);
        for (const int32_t o : partials) row[note + o] = static_cast<uint16_t>(level / 8.0);
    }
    for (const int32_t step : {f.count, 1, 7}) {
        const std::vector<MKT_Note> notes = Track(f, step, hop);
        ASSERT_EQ(notes.size(), 2u) << "pushed " << step << " at a time";
        EXPECT_EQ(notes[0].onsetFrame, 4);
        EXPECT_NEAR(notes[1].onsetFrame, 53, 1);
    }
}

// Voices beating, or cancelling for a moment, drop the level of a single
// frame: no re-attack, however deep.
TEST(NoteTracker, SingleLowFramesAreNoReattack) {
    Frames f;
    f.count = 180;
    for (int32_t k = 0; k < f.count; ++k) {
        const bool voiced = k >= 20 && k < 160;
        f.voiced.push_back(voiced ? 1 : 0);
        f.pitch.push_back(6000);
        f.level.push_back(!voiced ? 0 : (k == 60 || k == 90 || k == 125) ? 800 : 8000);
    }
    f.spectrum.assign(static_cast<size_t>(f.count) * kNoteCount, 0);
    const std::vector<MKT_Note> notes = Track(f, f.count);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].onsetFrame, 20);
    EXPECT_EQ(notes[0].offsetFrame, 160);
}

// Frames of any values (extreme cents and levels, voicing flickering, runs
// of a steady pitch): every note is well formed, in order, and the same
// for pushes of any size.
TEST(NoteTracker, AnyFramesGiveWellFormedNotes) {
    uint32_t state = 99;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state;
    };
    Frames f;
    f.count = 20000;
    const int32_t extremes[] = {INT32_MIN, INT32_MAX, -1, 0, 12799, 20000};
    for (int32_t k = 0; k < f.count; ++k) {
        const uint32_t r = next();
        const bool steady = (k / 300) % 2 == 0;  // stretches of one held pitch between noise
        f.voiced.push_back(steady ? (r % 50 != 0) : (r % 3 == 0));
        f.pitch.push_back(steady ? 6000 + static_cast<int32_t>((k / 300) % 7) * 100 + static_cast<int32_t>(r % 21) - 10
                                 : (r % 5 == 0 ? extremes[r % 6] : static_cast<int32_t>(next())));
        f.level.push_back(r % 7 == 0 ? static_cast<int32_t>(next()) : static_cast<int32_t>(next() % 70000));
        for (int32_t n = 0; n < kNoteCount; ++n) f.spectrum.push_back(static_cast<uint16_t>(next()));
    }
    const std::vector<MKT_Note> whole = Track(f, f.count);
    ASSERT_GT(whole.size(), 10u);
    for (size_t i = 0; i < whole.size(); ++i) {
        const MKT_Note& n = whole[i];
        EXPECT_LT(n.onsetFrame, n.offsetFrame);
        EXPECT_LE(n.offsetFrame, f.count);
        if (i > 0) EXPECT_LE(whole[i - 1].offsetFrame, n.onsetFrame);
        EXPECT_EQ(n.note, (n.cent + 50 - ((n.cent + 50) % 100 + 100) % 100) / 100) << "nearest note, halves up";
        EXPECT_GE(n.velocity, 1);
        EXPECT_LE(n.velocity, 127);
    }
    for (int32_t step : {3, 250}) {
        const std::vector<MKT_Note> pieces = Track(f, step);
        ASSERT_EQ(pieces.size(), whole.size()) << step;
        for (size_t i = 0; i < whole.size(); ++i) EXPECT_EQ(std::memcmp(&pieces[i], &whole[i], sizeof(MKT_Note)), 0);
    }
}

TEST(NoteTracker, VelocityFromTheLoudestLevel) {
    struct Case {
        double level;
        int32_t velocity;
        const char* why;
    };
    const Case kCases[] = {
        {65535.0, 127, "full scale"},
        {1e9, 127, "above full scale is full scale"},
        {65535.0 / 4, 64, "-12 dB: half of 127 (63.5) rounds up"},
        {4.0, 1, "-84 dB: the floor"},
        {0.0, 1, "silence still sounds at velocity 1"},
        {-5.0, 1, "negative reads as silence"},
        {NAN, 1, "NaN reads as silence"},
    };
    for (const Case& c : kCases) EXPECT_EQ(mkt::VelocityOfLevel(c.level), c.velocity) << c.why;
}

TEST(NoteTracker, ArgumentChecks) {
    MKT_NoteTracker* tracker = nullptr;
    struct BadParam {
        MKT_NoteParam param;
        const char* why;
    };
    const BadParam bad[] = {
        {{0, kHop, kLowest, kNoteCount, 1, 0, 0.0}, "sample rate 0"},
        {{kRate, 0, kLowest, kNoteCount, 1, 0, 0.0}, "frame step 0"},
        {{44100, 43, kLowest, kNoteCount, 1, 0, 0.0}, "frame step under 1 ms (44100 / 1000 rounded down is 44)"},
        {{44100, 1, kLowest, kNoteCount, 1, 0, 0.0}, "frame step of one sample at 44100 Hz"},
        {{kRate, kHop, 300, kNoteCount, 1, 0, 0.0}, "lowest note beyond 256"},
        {{kRate, kHop, kLowest, 0, 1, 0, 0.0}, "no notes"},
        {{kRate, kHop, kLowest, kNoteCount, 21, 0, 0.0}, "21 bins per note"},
        {{kRate, kHop, kLowest, kNoteCount, 1, 0, NAN}, "first time NaN"},
    };
    for (const BadParam& b : bad) EXPECT_EQ(MKT_CreateNoteTracker(&b.param, &tracker), MKT_ERR_ARGUMENT) << b.why;
    EXPECT_EQ(tracker, nullptr);
    // The shortest steps accepted: 1 ms rounded down, and one sample under 1000 Hz.
    const MKT_NoteParam shortest[] = {{44100, 44, kLowest, kNoteCount, 1, 0, 0.0},
                                      {999, 1, kLowest, kNoteCount, 1, 0, 0.0},
                                      {1000, 1, kLowest, kNoteCount, 1, 0, 0.0}};
    for (const MKT_NoteParam& p : shortest) {
        MKT_NoteTracker* t = nullptr;
        EXPECT_EQ(MKT_CreateNoteTracker(&p, &t), MKT_OK) << p.sampleRate << " Hz, step " << p.frameStep;
        MKT_DestroyNoteTracker(t);
    }
    const MKT_NoteParam param = Param();
    EXPECT_EQ(MKT_CreateNoteTracker(&param, nullptr), MKT_ERR_ARGUMENT);
    ASSERT_EQ(MKT_CreateNoteTracker(&param, &tracker), MKT_OK);
    uint8_t voiced[4] = {1, 1, 1, 1};
    int32_t pitch[4] = {6900, 6900, 6900, 6900}, level[4] = {1000, 1000, 1000, 1000};
    MKT_Note notes[6];
    int32_t written = -1;
    EXPECT_EQ(MKT_PushNoteFrames(tracker, voiced, pitch, level, nullptr, 4, notes, 5, &written), MKT_ERR_ARGUMENT)
        << "room for frameCount + 2 notes is required";
    EXPECT_EQ(written, -1);
    EXPECT_EQ(MKT_PushNoteFrames(tracker, nullptr, pitch, level, nullptr, 4, notes, 6, &written), MKT_ERR_ARGUMENT);
    EXPECT_EQ(MKT_PushNoteFrames(tracker, voiced, pitch, level, nullptr, -1, notes, 6, &written), MKT_ERR_ARGUMENT);
    EXPECT_EQ(MKT_PushNoteFrames(tracker, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 2, &written), MKT_OK);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(MKT_PushNoteFrames(tracker, voiced, pitch, level, nullptr, 4, notes, 6, &written), MKT_OK);
    EXPECT_EQ(MKT_FinishNotes(tracker, notes, 1, &written), MKT_ERR_ARGUMENT);
    EXPECT_EQ(MKT_FinishNotes(tracker, notes, 2, &written), MKT_OK);
    EXPECT_EQ(written, 0) << "40 ms is shorter than a note";
    MKT_DestroyNoteTracker(tracker);
    MKT_DestroyNoteTracker(nullptr);
}

}  // namespace
